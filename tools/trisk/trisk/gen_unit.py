"""One unit's header and source, assembled from the per-kind generators."""

from . import cpptypes as ct
from . import gen_data, gen_enum, gen_managed, names
from .model import DefinitionError
from .printer import Printer

KIND_CODES = {"enum": 15, "data": 16, "fault": 17, "managed": 18}


class UnitContext:
    """A unit with the index of every name it may use."""

    def __init__(self, unit, index, header, source_name, versions, versions_header):
        self.unit = unit
        self.index = index
        self.header = header
        self.source_name = source_name
        self.versions = versions
        self.versions_header = versions_header
        self._check()
        self.data_order = _data_order(unit)
        self.enum_order = _plain_order(unit, "enum")
        self.managed_order = _plain_order(unit, "managed")

    def where(self, line):
        return "%s:%d" % (self.unit.path, line)

    def record(self, vt, line):
        return ct.record_expr(vt, self.index, self.where(line))

    def fault_record(self, name, line):
        return self.index.get(name, self.where(line)).record

    def result_version(self, result):
        if result.type.primitive is not None:
            return "trisk.version.version0"
        return self.index.get(result.type.target, self.where(result.line)).since

    def creation_order(self):
        return self.data_order + self.enum_order + self.managed_order

    def _check(self):
        u = self.unit
        for t in u.types:
            where = self.where(t.line)
            if t.is_data:
                base = self.index.get(t.base, where)
                if base.kind not in ("data", "fault"):
                    raise DefinitionError("%s: base '%s' of '%s' is not a data object" % (where, t.base, t.name))
                if t.kind == "data" and base.kind == "fault":
                    raise DefinitionError("%s: data object '%s' cannot derive from fault '%s'"
                                          % (where, t.name, t.base))
                if t.kind == "fault" and base.kind != "fault" and t.base != "Brask::DynamicData":
                    raise DefinitionError("%s: fault '%s' derives from a fault or Brask::DynamicData"
                                          % (where, t.name))
                seen = set()
                for f in t.fields:
                    if f.name in seen:
                        raise DefinitionError("%s: field '%s' given twice" % (self.where(f.line), f.name))
                    seen.add(f.name)
                    ct.check_type(f.type, self.index, self.where(f.line))
            if t.kind == "managed":
                if t.owner is not None:
                    raise DefinitionError("%s: a managed type is declared at namespace scope" % where)
                for prop in t.properties:
                    ct.check_type(prop.type, self.index, self.where(prop.line))
                    if ct.value_kind(prop) not in (ct.ARRAY, ct.OBJECT, ct.MOREF):
                        raise DefinitionError("%s: a property holds an object, a reference or an array"
                                              % self.where(prop.line))
                for m in t.methods:
                    for prm in m.params:
                        ct.check_type(prm.type, self.index, self.where(prm.line))
                    if m.result is not None:
                        ct.check_type(m.result.type, self.index, self.where(m.result.line))
                    for fault in m.raises:
                        if self.index.get(fault, self.where(m.line)).kind != "fault":
                            raise DefinitionError("%s: '%s' is not a fault type" % (self.where(m.line), fault))
            if t.kind == "enum" and not t.values:
                raise DefinitionError("%s: enumeration '%s' has no values" % (where, t.name))

    def names_in_classes(self):
        """Outside names the header's classes mention (bases, members, parameters, results)."""
        used = set()
        for t in self.unit.types:
            if t.base:
                used.add(t.base)
            for member in t.fields + t.properties:
                used.add(member.type.target)
            for m in t.methods:
                for prm in m.params:
                    used.add(prm.type.target)
                if m.result is not None:
                    used.add(m.result.type.target)
        used.discard(None)
        return used

    # Names this unit's code refers to outside itself.
    def outside_names(self):
        seen = []

        def add(name):
            if name and self.unit.find(name) is None and name not in seen:
                seen.append(name)

        for t in self.unit.types:
            add(t.base)
            for member in t.fields + t.properties:
                add(member.type.target)
            for m in t.methods:
                for prm in m.params:
                    add(prm.type.target)
                if m.result is not None:
                    add(m.result.type.target)
                for fault in m.raises:
                    add(fault)
        return seen


def _plain_order(unit, kind):
    decls = [t for t in unit.types if t.kind == kind]
    if kind in unit.orders:
        return _explicit(unit, kind, decls)
    return sorted(decls, key=lambda t: unit.relative_name(t).encode())


def _explicit(unit, kind, decls):
    listed = unit.orders[kind]
    by_name = {t.name: t for t in decls}
    if sorted(listed) != sorted(by_name) or len(set(listed)) != len(listed):
        missing = sorted(set(by_name) - set(listed))
        extra = sorted(set(listed) - set(by_name))
        raise DefinitionError("%s: order %s must name every %s type once (missing: %s; not declared: %s)"
                              % (unit.path, kind, kind, ", ".join(missing) or "none", ", ".join(extra) or "none"))
    return [by_name[n] for n in listed]


def _data_order(unit):
    decls = [t for t in unit.types if t.is_data]
    if "data" in unit.orders:
        order = _explicit(unit, "data", decls)
    else:
        ordered = sorted(decls, key=lambda t: unit.relative_name(t).encode())
        key = {t.name: unit.relative_name(t).encode() for t in ordered}
        late = [t for t in ordered if t.base in key and key[t.base] > key[t.name]]
        order = [t for t in ordered if t not in late] + late
        # A child of a moved type follows it too (chains of local parents).
        moved = True
        while moved:
            moved = False
            position = {t.name: i for i, t in enumerate(order)}
            for t in list(order):
                if t.base in position and position[t.base] > position[t.name]:
                    order.remove(t)
                    order.append(t)
                    moved = True
                    break
    position = {t.name: i for i, t in enumerate(order)}
    for t in order:
        if t.base in position and position[t.base] > position[t.name]:
            raise DefinitionError("%s:%d: '%s' comes before its parent '%s' in the data order"
                                  % (unit.path, t.line, t.name, t.base))
    return order


def _top_namespace(unit, decl):
    while decl.owner is not None:
        decl = unit.find(decl.owner)
    return decl.scope


class _Namespaces:
    """Opens and closes namespace blocks as the printed scope changes."""

    def __init__(self, p):
        self.p = p
        self.current = None

    def enter(self, ns):
        if ns == self.current:
            return
        self.leave()
        if ns:
            self.p.print(" ".join("namespace %s {" % part for part in ns.split("::")))
            self.p.blank()
        self.current = ns

    def leave(self):
        if self.current:
            self.p.blank()
            self.p.print("}" * len(self.current.split("::")) + " // namespace " + self.current)
            self.p.blank()
        self.current = None


def _class_order(ctx):
    """Classes in an order where bases, owners and owners of used nested types come first."""
    unit = ctx.unit
    classes = [t for t in ctx.data_order + ctx.managed_order]
    result = []
    state = {}

    def top_owner(name):
        t = unit.find(name)
        if t is None:
            return None
        while t.owner is not None:
            t = unit.find(t.owner)
        return t

    def deps(t):
        out = []
        if t.base and unit.find(t.base) is not None:
            out.append(unit.find(t.base))
        if t.owner is not None:
            out.append(unit.find(t.owner))
        members = t.fields + t.properties + [prm for m in t.methods for prm in m.params] + \
            [m.result for m in t.methods if m.result is not None]
        for member in members:
            target = member.type.target
            local = unit.find(target) if target else None
            if local is not None and local.owner is not None:
                owner = top_owner(target)
                if owner is not t:
                    out.append(owner)
        return [d for d in out if d.kind != "enum"]

    def visit(t):
        if state.get(t.name) == "done":
            return
        if state.get(t.name) == "busy":
            raise DefinitionError("%s:%d: '%s' depends on itself through bases or nesting" % (unit.path, t.line, t.name))
        state[t.name] = "busy"
        for d in deps(t):
            visit(d)
        state[t.name] = "done"
        result.append(t)

    for t in classes:
        visit(t)
    return result


def generate_header(ctx):
    unit = ctx.unit
    p = Printer()
    p.print("// Generated by trisk from $src$; do not edit.", src=ctx.source_name)
    p.print("#pragma once")
    p.blank()
    includes = ["brask/Generated.h"]
    forwards = []
    for name in ctx.outside_names():
        known = ctx.index.get(name, unit.path)
        if known.include is None or known.include == "brask/Generated.h":
            continue
        if name not in ctx.names_in_classes():
            continue   # named only in `raises`: the source includes its header for the record
        needs_complete = known.in_class or known.kind == "enum" or any(t.base == name for t in unit.types)
        if needs_complete:
            if known.include not in includes:
                includes.append(known.include)
        elif known.kind in ("data", "fault"):
            forwards.append(name)
    for inc in includes:
        p.print('#include "$inc$"', inc=inc)
    p.print("#include <cstdint>\n#include <string>")
    p.blank()
    ns = _Namespaces(p)
    for name in sorted(forwards):
        scope, simple = name.rsplit("::", 1)
        ns.enter(scope)
        p.print("class $c$;", c=simple)
    # Own namespace-scope classes, so that members may name them before their definition.
    for t in _class_order(ctx):
        if t.owner is None:
            ns.enter(t.scope)
            p.print("class $c$;", c=t.simple_name)
    for t in ctx.enum_order:
        if t.owner is None:
            ns.enter(t.scope)
            gen_enum.declare_enum(p, t, in_class=False)
            p.blank()
    for t in _class_order(ctx):
        top_ns = _top_namespace(unit, t)
        ns.enter(top_ns)
        head = t.name[len(top_ns) + 2:]
        nested_classes = [n for n in unit.types if n.owner == t.name and n.kind != "enum"]
        nested_enums = [n for n in ctx.enum_order if n.owner == t.name]
        if t.is_data:
            gen_data.declare_class_head(p, t, head, nested_classes)
        else:
            gen_managed.declare_interface(p, t, head, nested_classes)
        for e in nested_enums:
            gen_enum.declare_enum(p, e, in_class=True)
        if nested_enums:
            p.blank()
        if t.is_data:
            gen_data.declare_class_body(p, t)
        else:
            gen_managed.declare_interface_body(p, t)
            p.blank()
            gen_managed.declare_stub(p, t, "")
        p.blank()
    ns.leave()
    for t in ctx.creation_order():
        p.print("extern const Brask::TypeInfo $rec$;", rec=names.record_name(t.name))
    for t in ctx.managed_order:
        p.print("extern Brask::ManagedMethod* $objs$[$n$];", objs=names.method_objects_name(t.name),
                n=gen_managed.method_object_slots(t))
    p.blank()
    if ctx.creation_order():
        p.print("namespace Brask {")
        for t in ctx.creation_order():
            p.print("template <> $ret$* $acc$<$q$>();", ret=_accessor_type(t), acc=_accessor(t), q=t.name)
        p.print("} // namespace Brask")
    return p.text()


def _accessor(t):
    return {"enum": "GetEnumType", "managed": "GetMoType"}.get(t.kind, "GetDoType")


def _accessor_type(t):
    return {"enum": "EnumType", "managed": "ManagedObjectType"}.get(t.kind, "DataObjectType")


def generate_source(ctx):
    unit = ctx.unit
    p = Printer()
    p.print("// Generated by trisk from $src$; do not edit.", src=ctx.source_name)
    p.print('#include "$h$"', h=ctx.header)
    p.blank()
    includes = []
    for name in ctx.outside_names():
        inc = ctx.index.get(name, unit.path).include
        if inc and inc != ctx.header and inc not in includes:
            includes.append(inc)
    if ctx.versions_header:
        includes.append(ctx.versions_header)
    for inc in includes:
        p.print('#include "$inc$"', inc=inc)
    p.print("#include <cstdio>\n#include <cstdlib>\n#include <cstring>\n#include <new>\n#include <typeinfo>\n#include <utility>\n#include <vector>")
    p.blank()
    for t in ctx.creation_order():
        p.print("const Brask::TypeInfo $rec$ = {$kind$, $wire$, $wsdl$, $since$};", rec=names.record_name(t.name),
                kind=KIND_CODES[t.kind], wire=names.cpp_string(t.wire), wsdl=names.cpp_string(t.wsdl),
                since=names.cpp_string(t.since))
    for t in ctx.managed_order:
        p.print("Brask::ManagedMethod* $objs$[$n$];", objs=names.method_objects_name(t.name),
                n=gen_managed.method_object_slots(t))
    p.blank()
    for t in ctx.enum_order:
        gen_enum.define_constants(p, t)
    p.blank()
    for t in ctx.data_order:
        gen_data.define_class(p, t)
        p.blank()
    for t in ctx.managed_order:
        gen_managed.define_interface(p, t)
        gen_managed.define_stub(p, t)
    count = len(ctx.creation_order())
    p.print("namespace {")
    p.blank()
    data_slots = []
    for t in ctx.data_order:
        fields = gen_data.field_list(p, ctx, t)
        slots = gen_data.reflective_functions(p, t)
        parent = ctx.index.get(t.base, unit.path).record
        data_slots.append((t, parent, fields, slots))
    if data_slots:
        p.print("const Brask::DataTypeInfo kDataTypes[] = {")
        p.indent()
        for t, parent, fields, s in data_slots:
            p.print("{&$self$, &$parent$, $fields$,\n"
                    " $getField$, $getFieldPtr$, $setField$, $swapField$, $isFieldSet$, $resetField$,\n"
                    " $createInstance$, $createArray$, nullptr},",
                    self=names.record_name(t.name), parent=parent, fields=fields, **s)
        p.outdent()
        p.print("};")
        p.blank()
    if ctx.enum_order:
        lists = [gen_enum.value_list(p, t) for t in ctx.enum_order]
        p.print("const Brask::EnumTypeInfo kEnumTypes[] = {")
        p.indent()
        for t, values in zip(ctx.enum_order, lists):
            p.print("{&$rec$, $values$},", rec=names.record_name(t.name), values=values)
        p.outdent()
        p.print("};")
        p.print("const Brask::EnumFuncs kEnumFuncs[] = {")
        p.indent()
        for t in ctx.enum_order:
            p.print("Brask::Gen::MakeEnumFuncs<$q$>(),", q=t.name)
        p.outdent()
        p.print("};")
        p.blank()
    managed_slots = []
    for t in ctx.managed_order:
        methods, props = gen_managed.records(p, ctx, t)
        gen_managed.define_dispatcher(p, t)
        managed_slots.append((t, methods, props))
    if managed_slots:
        p.print("const Brask::ManagedTypeInfo kManagedTypes[] = {")
        p.indent()
        for t, methods, props in managed_slots:
            stem = names.flat(t.name)
            p.print("{&$self$, &Brask::gTriskManagedObjectTypeInfo, $props$, $methods$, $lookup$,\n"
                    " $stem$DispatchMethod, $stem$CreateStub, $objs$},",
                    self=names.record_name(t.name), props=props, methods=methods, stem=stem,
                    lookup=(stem + "GetPropertyIndex") if t.properties else "nullptr",
                    objs=names.method_objects_name(t.name))
        p.outdent()
        p.print("};")
        p.blank()
    p.print("Brask::Type* gCreatedTypes[$n$];", n=max(count, 1))
    p.blank()
    p.print("Brask::Type* const* CreateTypes(int& count) {")
    p.indent()
    p.print("int next = 0;")
    if data_slots:
        p.print("for (const Brask::DataTypeInfo& info : kDataTypes) {\n"
                "   gCreatedTypes[next++] = Brask::CreateDataObjectType(&info);\n"
                "}")
    if ctx.enum_order:
        p.print("for (std::size_t i = 0; i < sizeof(kEnumTypes) / sizeof(kEnumTypes[0]); ++i) {\n"
                "   Brask::EnumFuncs funcs = kEnumFuncs[i];\n"
                "   gCreatedTypes[next++] = Brask::CreateEnumTypeImpl(&kEnumTypes[i], funcs);\n"
                "}")
    if managed_slots:
        p.print("for (const Brask::ManagedTypeInfo& info : kManagedTypes) {\n"
                "   gCreatedTypes[next++] = Brask::CreateManagedObjectType(&info);\n"
                "}")
    p.print("count = next;\n"
            "return gCreatedTypes;")
    p.outdent()
    p.print("}")
    p.blank()
    p.print("alignas(Brask::TypeInfoLoader) unsigned char gLoaderStorage[sizeof(Brask::TypeInfoLoader)];")
    p.blank()
    p.print("} // namespace")
    p.blank()
    p.print("// Run once by the library's registration, in the fixed order of its units.\n"
            "void $init$() {\n"
            "   new (gLoaderStorage) Brask::TypeInfoLoader(&$versions$, &CreateTypes);\n"
            "}", init=names.init_function(unit.unit_id), versions=ctx.versions)
    p.blank()
    if count:
        p.print("namespace Brask {")
        for i, t in enumerate(ctx.creation_order()):
            p.print("template <> $ret$* $acc$<$q$>() { return static_cast<$ret$*>(gCreatedTypes[$i$]); }",
                    ret=_accessor_type(t), acc=_accessor(t), q=t.name, i=i)
        p.print("} // namespace Brask")
    return p.text()


def generate_registration(unit_ids, sources):
    """The one static initializer of a library: runs its units' InitTypeTables in the given order."""
    p = Printer()
    p.print("// Generated by trisk from $src$; do not edit.", src=", ".join(sources))
    for uid in unit_ids:
        p.print("void $init$();", init=names.init_function(uid))
    p.blank()
    p.print("namespace {")
    p.blank()
    p.print("struct TriskUnitRegistration {")
    p.indent()
    p.print("TriskUnitRegistration() {")
    p.indent()
    for uid in unit_ids:
        p.print("$init$();", init=names.init_function(uid))
    p.outdent()
    p.print("}")
    p.outdent()
    p.print("};")
    p.blank()
    p.print("const TriskUnitRegistration gRegistration;")
    p.blank()
    p.print("} // namespace")
    return p.text()
