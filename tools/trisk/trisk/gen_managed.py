"""Managed objects: interface, stub, dispatcher, method records."""

from . import cpptypes as ct
from . import names
from .cpptypes import ARRAY, MOREF, OBJECT, OPTIONAL, SCALAR


def _param_name(m):
    return names.cpp_identifier(m.name)


def _signature(method, with_names=True):
    parts = []
    for prm in method.params:
        decl = ct.param_decl(prm)
        parts.append(("%s %s" % (decl, _param_name(prm))) if with_names else decl)
    ret, out = ct.result_decl(method.result)
    if out is not None:
        parts.append(("%s _result" % out) if with_names else out)
    return ret, ", ".join(parts)


def _property_signature(prop):
    return "Halvek::Ref<%s>& _result" % ct.held_class(prop)


START_TAIL = "const Brask::InvokeCompletion& _done, Halvek::Ref<Halvek::System::ScheduledItem>& _item"


def _start_signature(method):
    """The method's arguments, then the completion and the out reference to the scheduled call."""
    parts = ["%s %s" % (ct.param_decl(prm), _param_name(prm)) for prm in method.params]
    return ", ".join(parts + [START_TAIL])


def declare_interface(p, decl, head_name, nested_classes):
    p.print("class $cls$ : public virtual Brask::ManagedObject {", cls=head_name)
    p.print("public:")
    p.indent()
    for n in nested_classes:
        p.print("class $name$;", name=n.simple_name)


def declare_interface_body(p, decl):
    for m in decl.methods:
        p.print("static const char $c$[];", c=names.method_constant(m.name))
    p.blank()
    p.print("Brask::ManagedObjectType* _GetType() const override;")
    for prop in decl.properties:
        p.print("virtual void $getter$($sig$) = 0;", getter=names.getter_name(prop.name),
                sig=_property_signature(prop))
    for m in decl.methods:
        ret, sig = _signature(m)
        p.print("virtual $ret$ $op$($sig$) = 0;", ret=ret, op=names.operation_name(m.name), sig=sig)
    p.outdent()
    p.print("};")


def declare_stub(p, decl, scope_prefix):
    cls = decl.simple_name + "Stub"
    p.print("class $stub$ : public virtual $iface$, public Brask::StubImpl {", stub=cls,
            iface=scope_prefix + decl.simple_name)
    p.print("public:")
    p.indent()
    p.print("$stub$(Brask::MoRef* ref, Brask::StubAdapter* adapter, Brask::RequestContext* context);\n"
            "~$stub$() override;", stub=cls)
    for prop in decl.properties:
        p.print("void $getter$($sig$) override;", getter=names.getter_name(prop.name),
                sig=_property_signature(prop))
    for m in decl.methods:
        ret, sig = _signature(m)
        p.print("$ret$ $op$($sig$) override;", ret=ret, op=names.operation_name(m.name), sig=sig)
    for prop in decl.properties:
        p.print("void $start$($sig$);", start=names.start_name(names.getter_name(prop.name)), sig=START_TAIL)
    for m in decl.methods:
        p.print("void $start$($sig$);", start=names.start_name(names.operation_name(m.name)),
                sig=_start_signature(m))
    p.outdent()
    p.print("};")


def stub_class_name(decl):
    return decl.name + "Stub"


def method_object_slots(decl):
    return len(decl.methods) + len(decl.properties) + 1


def define_interface(p, decl):
    q = decl.name
    for m in decl.methods:
        p.print("const char $q$::$c$[] = $text$;", q=q, c=names.method_constant(m.name),
                text=names.cpp_string(decl.wire + "." + m.name))
    p.print("Brask::ManagedObjectType* $q$::_GetType() const { return Brask::GetMoType<$q$>(); }", q=q)
    p.blank()


def define_stub(p, decl):
    q = decl.name
    stub = stub_class_name(decl)
    simple = decl.simple_name + "Stub"
    objects = names.method_objects_name(decl.name)
    p.print("$stub$::$simple$(Brask::MoRef* ref, Brask::StubAdapter* adapter, Brask::RequestContext* context)\n"
            "   : Brask::StubImpl(ref, adapter, context) {}\n"
            "$stub$::~$simple$() = default;", stub=stub, simple=simple)
    p.blank()
    for i, prop in enumerate(decl.properties):
        p.print("void $stub$::$getter$($sig$) {", stub=stub, getter=names.getter_name(prop.name),
                sig=_property_signature(prop))
        p.indent()
        p.print("std::vector<Halvek::Ref<Brask::Any>> _args;\n"
                "Halvek::Ref<Brask::Any> _reply;\n"
                "_Invoke_Task($objects$[$slot$], _args, _reply);", objects=objects, slot=len(decl.methods) + i)
        p.print(_stub_result_line(prop))
        p.outdent()
        p.print("}")
        p.blank()
    for number, m in enumerate(decl.methods):
        ret, sig = _signature(m)
        p.print("$ret$ $stub$::$op$($sig$) {", ret=ret, stub=stub, op=names.operation_name(m.name), sig=sig)
        p.indent()
        _box_arguments(p, m)
        if m.result is None:
            p.print("Brask::StubImpl::_Invoke_Task($objects$[$n$], _args);", objects=objects, n=number)
        else:
            p.print("Halvek::Ref<Brask::Any> _reply;\n"
                    "_Invoke_Task($objects$[$n$], _args, _reply);", objects=objects, n=number)
            p.print(_stub_result_line(m.result))
        p.outdent()
        p.print("}")
        p.blank()
    _define_start_forms(p, decl, stub, objects)


def _define_start_forms(p, decl, stub, objects):
    for i, prop in enumerate(decl.properties):
        p.print("void $stub$::$start$($sig$) {", stub=stub,
                start=names.start_name(names.getter_name(prop.name)), sig=START_TAIL)
        p.indent()
        p.print("std::vector<Halvek::Ref<Brask::Any>> _args;\n"
                "_StartInvoke_Task($objects$[$slot$], _args, _done, _item);",
                objects=objects, slot=len(decl.methods) + i)
        p.outdent()
        p.print("}")
        p.blank()
    for number, m in enumerate(decl.methods):
        p.print("void $stub$::$start$($sig$) {", stub=stub,
                start=names.start_name(names.operation_name(m.name)), sig=_start_signature(m))
        p.indent()
        _box_arguments(p, m)
        p.print("_StartInvoke_Task($objects$[$n$], _args, _done, _item);", objects=objects, n=number)
        p.outdent()
        p.print("}")
        p.blank()


def _box_arguments(p, method):
    p.print("std::vector<Halvek::Ref<Brask::Any>> _args($n$);", n=len(method.params))
    for i, prm in enumerate(method.params):
        p.print("_args[$i$] = $box$;", i=i, box=_box_expr(prm))


def _box_expr(prm):
    kind = ct.value_kind(prm)
    n = _param_name(prm)
    if kind in (ARRAY, OBJECT, MOREF):
        return n
    if kind == OPTIONAL:
        return "Brask::Gen::BoxOptional(%s)" % n
    return "Brask::Gen::BoxValue(%s)" % n


def _stub_result_line(result):
    kind = ct.value_kind(result)
    if kind == ARRAY:
        return "Brask::Gen::ResultArray(_reply, _result);"
    if kind in (OBJECT, MOREF):
        return "Brask::Gen::ResultObject(_reply, _result);"
    cpp = ct.scalar_class(result.type)
    if kind == OPTIONAL:
        return "return Brask::Gen::ResultOptional<%s>(_reply);" % cpp
    return "return Brask::Gen::ResultRequired<%s>(_reply);" % cpp


def _unbox_expr(prm, i):
    kind = ct.value_kind(prm)
    slot = "args[%d]" % i
    if kind in (ARRAY, OBJECT, MOREF):
        return "%s* p%d = Brask::Gen::UnboxObject<%s>(%s);" % (ct.held_class(prm), i, ct.held_class(prm), slot)
    cpp = ct.scalar_class(prm.type)
    if kind == OPTIONAL:
        return "Halvek::Optional<%s> p%d = Brask::Gen::UnboxOptional<%s>(%s);" % (cpp, i, cpp, slot)
    return "%s p%d = Brask::Gen::UnboxRequired<%s>(%s, %s);" % (cpp, i, cpp, slot, names.cpp_string(prm.name))


def define_dispatcher(p, decl):
    q = decl.name
    stem = names.flat(decl.name)
    p.print("void $stem$DispatchMethod(Brask::ManagedObject* object, int index,\n"
            "                          std::vector<Halvek::Ref<Brask::Any>>& args, Halvek::Ref<Brask::Any>& result) {",
            stem=stem)
    p.indent()
    p.print("result = nullptr;\n"
            "$q$* target = Brask::Narrow<$q$>(object);\n"
            "if (target == nullptr) {\n"
            "   Brask::ThrowInvalidArgument(\"object\");\n"
            "}", q=q)
    if not any(m.params for m in decl.methods):
        p.print("static_cast<void>(args);")
    p.print("switch (index) {")
    for number, m in enumerate(decl.methods):
        p.print("case $n$: {", n=number)
        p.indent()
        p.print("Brask::Gen::CheckArgumentCount(args, $c$);", c=len(m.params))
        for i, prm in enumerate(m.params):
            p.print(_unbox_expr(prm, i))
        call_args = ["p%d" % i for i in range(len(m.params))]
        op = names.operation_name(m.name)
        if m.result is None:
            p.print("target->$op$($a$);", op=op, a=", ".join(call_args))
        elif ct.result_is_out_param(m.result):
            p.print("Halvek::Ref<$cls$> r;", cls=ct.held_class(m.result))
            p.print("target->$op$($a$);", op=op, a=", ".join(call_args + ["r"]))
            p.print("result = std::move(r);")
        else:
            kind = ct.value_kind(m.result)
            box = "BoxOptional" if kind == OPTIONAL else "BoxValue"
            p.print("result = Brask::Gen::$box$(target->$op$($a$));", box=box, op=op, a=", ".join(call_args))
        p.print("break;")
        p.outdent()
        p.print("}")
    for i, prop in enumerate(decl.properties):
        p.print("case $n$: {", n=len(decl.methods) + i)
        p.indent()
        p.print("Halvek::Ref<$cls$> r;\n"
                "target->$getter$(r);\n"
                "result = std::move(r);\n"
                "break;", cls=ct.held_class(prop), getter=names.getter_name(prop.name))
        p.outdent()
        p.print("}")
    p.print("default:\n"
            "   Brask::ThrowSystemError(\"method index out of range\");")
    p.print("}")
    p.outdent()
    p.print("}")
    p.blank()
    p.print("Brask::ManagedObject* $stem$CreateStub(Brask::MoRef* ref, Brask::StubAdapter* adapter,\n"
            "                                 Brask::RequestContext* context) {\n"
            "   return new $stub$(ref, adapter, context);\n"
            "}", stem=stem, stub=stub_class_name(decl))
    p.blank()
    if decl.properties:
        p.print("int $stem$GetPropertyIndex(const char* name, int length) {", stem=stem)
        p.indent()
        p.print("if (name == nullptr) {\n"
                "   return -1;\n"
                "}")
        for i, prop in enumerate(decl.properties):
            p.print("if (length == $len$ && std::memcmp(name, $text$, $len$) == 0) {\n"
                    "   return $i$;\n"
                    "}", len=len(prop.name), text=names.cpp_string(prop.name), i=i)
        p.print("return -1;")
        p.outdent()
        p.print("}")
        p.blank()


def records(p, unit_ctx, decl):
    """Parameter, fault, method and property lists; returns (methods, properties) list names."""
    stem = names.flat(decl.name)
    for number, m in enumerate(decl.methods):
        if m.params:
            p.print("const Brask::PropertyInfo k$stem$Params$n$[] = {", stem=stem, n=number)
            p.indent()
            for prm in m.params:
                p.print("{&$rec$, 0x$flags$, $name$, $priv$, $since$},", rec=unit_ctx.record(prm.type, prm.line),
                        flags="%x" % prm.flags, name=names.cpp_string(prm.name),
                        priv=names.cpp_string_or_null(prm.privilege),
                        since=names.cpp_string(prm.since or m.since or decl.since))
            p.print("{},")
            p.outdent()
            p.print("};")
        if m.raises:
            p.print("const Brask::TypeInfo* const k$stem$Faults$n$[] = {$list$, nullptr};", stem=stem, n=number,
                    list=", ".join("&" + unit_ctx.fault_record(f, m.line) for f in m.raises))
    p.print("const Brask::MethodInfo k$stem$Methods[] = {", stem=stem)
    p.indent()
    for number, m in enumerate(decl.methods):
        if m.result is None:
            result = '{nullptr, 0x0, "result", nullptr, "trisk.version.version0"}'
        else:
            result = '{&%s, 0x%x, "result", nullptr, %s}' % (
                unit_ctx.record(m.result.type, m.result.line), m.result.flags,
                names.cpp_string(m.result.since or unit_ctx.result_version(m.result)))
        params = ("k%sParams%d" % (stem, number)) if m.params else "Brask::gEmptyPropertyList"
        faults = ("k%sFaults%d" % (stem, number)) if m.raises else "Brask::gEmptyFaultList"
        p.print("{$name$, $wsdl$, $priv$, nullptr,\n"
                " $result$,\n"
                " $params$, $faults$, $task$, $second$, $since$},",
                name=names.cpp_string(m.name), wsdl=names.cpp_string(m.wsdl),
                priv=names.cpp_string_or_null(m.privilege), result=result, params=params, faults=faults,
                task=int(m.task), second=int(m.second), since=names.cpp_string(m.since or decl.since))
    p.print("{},")
    p.outdent()
    p.print("};")
    props = "Brask::gEmptyPropertyList"
    if decl.properties:
        props = "k%sProperties" % stem
        p.print("const Brask::PropertyInfo $name$[] = {", name=props)
        p.indent()
        for prop in decl.properties:
            p.print("{&$rec$, 0x$flags$, $name$, $priv$, $since$},", rec=unit_ctx.record(prop.type, prop.line),
                    flags="%x" % prop.flags, name=names.cpp_string(prop.name),
                    priv=names.cpp_string_or_null(prop.privilege), since=names.cpp_string(prop.since or decl.since))
        p.print("{},")
        p.outdent()
        p.print("};")
    p.blank()
    return "k%sMethods" % stem, props
