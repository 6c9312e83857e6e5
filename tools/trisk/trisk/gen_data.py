"""Data objects and faults: class, copy, comparison, difference, lazy getters, reflection."""

from . import cpptypes as ct
from . import names
from .cpptypes import ARRAY, MOREF, OBJECT, OPTIONAL, SCALAR


def _member(f):
    return names.cpp_identifier(f.name)


def _base_class(decl):
    return decl.base


def _has_parent_fields(decl):
    return decl.base != "Brask::DynamicData"


def declare_class_head(p, decl, head_name, nested_classes):
    """Opens the class; the caller declares nested enumerations, then the body follows."""
    p.print("class $cls$ : public $base$ {", cls=head_name, base=decl.base)
    p.print("public:")
    p.indent()
    for n in nested_classes:
        p.print("class $name$;", name=n.simple_name)


def declare_class_body(p, decl):
    cls = decl.simple_name
    p.print("$cls$();\n"
            "$cls$(const $cls$& other);\n"
            "$cls$& operator=(const $cls$&) = delete;\n"
            "~$cls$() override;", cls=cls)
    p.blank()
    p.print("Brask::DataObjectType* _GetType() const override;\n"
            "Brask::Any* _Clone() const override;\n"
            "bool _IsEqual(const Brask::Any* other, bool lenient) const override;")
    if decl.kind == "data":
        p.print("void _DiffProperties(const Brask::Any* other, const std::string& prefix,\n"
                "                     Brask::PropertyDiffSet& diffs) const override;")
    p.print("Brask::DataObjectType* _GetDataType() const override;")
    arrays = [f for f in decl.fields if ct.value_kind(f) == ARRAY]
    if arrays:
        p.blank()
        for f in arrays:
            p.print("$cls$* $getter$();", cls=ct.array_class(f.type), getter=names.getter_name(f.name))
    if decl.kind == "fault":
        _declare_exception(p, decl)
    if decl.fields:
        p.blank()
        for f in decl.fields:
            p.print("$type$ $name$;", type=ct.member_type(f), name=_member(f))
    p.outdent()
    p.print("};")


def _declare_exception(p, decl):
    cls = decl.simple_name
    root = decl.base == "Brask::DynamicData"
    p.blank()
    p.print("// Carries the fault when it is raised.")
    p.print("class Exception : public $parent$ {", parent="Halvek::Exception" if root else decl.base + "::Exception")
    p.print("public:")
    p.indent()
    p.print("explicit Exception($cls$* fault);\n"
            "$cls$* GetFault() const noexcept;\n"
            "Halvek::Exception* CloneException() const override;\n"
            "[[noreturn]] void Throw() const override;", cls=cls)
    if root:
        p.outdent()
        p.print("private:")
        p.indent()
        p.print("Halvek::Ref<$cls$> _fault;", cls=cls)
    p.outdent()
    p.print("};")
    if root:
        p.print("// Raises this very fault, wrapped in the exception class of its own type.\n"
                "[[noreturn]] void _Throw() const;")
    p.print("[[noreturn]] %svoid ThrowInternal() const%s;" % ("virtual " if root else "", "" if root else " override"))
    p.print("%sException* CreateException() const%s;" % ("virtual " if root else "", "" if root else " override"))


def define_class(p, decl):
    """Member functions, in the source."""
    q = decl.name
    cls = decl.simple_name
    inits = []
    for f in decl.fields:
        kind = ct.value_kind(f)
        if kind == SCALAR and (f.type.enum or f.type.primitive in ("boolean", "int", "long", "float")):
            inits.append("%s()" % _member(f))
    p.print("$q$::$cls$()%s {}" % ((" : " + ", ".join(inits)) if inits else ""), q=q, cls=cls)
    p.blank()
    copies = ["%s(other)" % decl.base]
    for f in decl.fields:
        m = _member(f)
        if ct.value_kind(f) in (ARRAY, OBJECT, MOREF):
            copies.append("%s(Brask::Gen::CloneOf(other.%s))" % (m, m))
        else:
            copies.append("%s(other.%s)" % (m, m))
    p.print("$q$::$cls$(const $cls$& other)", q=q, cls=cls)
    p.print("   : " + ",\n     ".join(copies) + " {}")
    p.blank()
    p.print("$q$::~$cls$() = default;", q=q, cls=cls)
    p.blank()
    p.print("Brask::DataObjectType* $q$::_GetType() const { return Brask::GetDoType<$q$>(); }\n"
            "Brask::DataObjectType* $q$::_GetDataType() const { return Brask::GetDoType<$q$>(); }\n"
            "Brask::Any* $q$::_Clone() const { return new $cls$(*this); }", q=q, cls=cls)
    p.blank()
    _define_is_equal(p, decl)
    if decl.kind == "data":
        p.blank()
        _define_diff(p, decl)
    for f in decl.fields:
        if ct.value_kind(f) == ARRAY:
            p.blank()
            p.print("$arr$* $q$::$getter$() { return Brask::Gen::LazyArray(this->$m$); }",
                    arr=ct.array_class(f.type), q=q, getter=names.getter_name(f.name), m=_member(f))
    if decl.kind == "fault":
        p.blank()
        _define_exception(p, decl)


def _define_is_equal(p, decl):
    q = decl.name
    p.print("bool $q$::_IsEqual(const Brask::Any* other, bool lenient) const {", q=q)
    p.indent()
    p.print("if (other == nullptr || typeid(*other) != typeid(*this)) {\n"
            "   return false;\n"
            "}")
    if not _has_parent_fields(decl) and all(ct.value_kind(f) == SCALAR for f in decl.fields):
        p.print("static_cast<void>(lenient);")
    if _has_parent_fields(decl):
        p.print("if (!$base$::_IsEqual(other, lenient)) {\n"
                "   return false;\n"
                "}", base=decl.base)
    if decl.fields:
        p.print("const $q$* o = static_cast<const $q$*>(other);", q=q)
    for f in decl.fields:
        m = _member(f)
        kind = ct.value_kind(f)
        if kind == SCALAR:
            cond = "Brask::Gen::EqualValue(this->%s, o->%s)" % (m, m)
        elif kind == OPTIONAL:
            cond = "Brask::Gen::EqualOptional(this->%s, o->%s, lenient)" % (m, m)
        else:
            cond = "Brask::AreEqualAnysInt(this->%s.GetPtr(), o->%s.GetPtr(), 0x%x, lenient)" % (m, m, f.flags & 0x3)
        p.print("if (!$cond$) {\n"
                "   return false;\n"
                "}", cond=cond)
    p.print("return true;")
    p.outdent()
    p.print("}")


def _define_diff(p, decl):
    q = decl.name
    p.print("void $q$::_DiffProperties(const Brask::Any* other, const std::string& prefix,\n"
            "                          Brask::PropertyDiffSet& diffs) const {", q=q)
    p.indent()
    p.print("if (other == nullptr || typeid(*other) != typeid(*this)) {\n"
            "   diffs.AddChanged(prefix);\n"
            "   return;\n"
            "}")
    if _has_parent_fields(decl):
        p.print("$base$::_DiffProperties(other, prefix, diffs);", base=decl.base)
    if decl.fields:
        p.print("const $q$* o = static_cast<const $q$*>(other);", q=q)
    for f in decl.fields:
        m = _member(f)
        kind = ct.value_kind(f)
        suffix = names.cpp_string("." + f.name)
        if kind in (SCALAR, OPTIONAL):
            cond = ("Brask::Gen::EqualValue(this->%s, o->%s)" % (m, m)) if kind == SCALAR else \
                   ("Brask::Gen::EqualOptional(this->%s, o->%s, false)" % (m, m))
            p.print("if (!$cond$) {\n"
                    "   diffs.AddChanged(prefix + $suffix$);\n"
                    "}", cond=cond, suffix=suffix)
        else:
            p.print("Brask::DiffAnyPropertiesInt(this->$m$.GetPtr(), o->$m$.GetPtr(), prefix, $suffix$, 0x$flags$, diffs);",
                    m=m, suffix=suffix, flags="%x" % (f.flags & 0x3))
    p.outdent()
    p.print("}")


def _define_exception(p, decl):
    q = decl.name
    root = decl.base == "Brask::DynamicData"
    if root:
        p.print("$q$::Exception::Exception($q$* fault)\n"
                "   : Halvek::Exception(Brask::ToString(fault)), _fault(fault) {}\n"
                "$q$* $q$::Exception::GetFault() const noexcept { return _fault.GetPtr(); }", q=q)
    else:
        p.print("$q$::Exception::Exception($q$* fault) : $base$::Exception(fault) {}\n"
                "$q$* $q$::Exception::GetFault() const noexcept {\n"
                "   return static_cast<$q$*>($base$::Exception::GetFault());\n"
                "}", q=q, base=decl.base)
    p.print("Halvek::Exception* $q$::Exception::CloneException() const { return new Exception(*this); }\n"
            "void $q$::Exception::Throw() const { throw Exception(*this); }\n"
            "void $q$::ThrowInternal() const { throw Exception(const_cast<$q$*>(this)); }\n"
            "$q$::Exception* $q$::CreateException() const { return new Exception(const_cast<$q$*>(this)); }", q=q)
    if root:
        p.print("void $q$::_Throw() const {\n"
                "   ThrowInternal();\n"
                "   std::fprintf(stderr, \"NOT_REACHED %s:%d\\n\", __FILE__, __LINE__);\n"
                "   std::abort();\n"
                "}", q=q)


def field_list(p, unit_ctx, decl):
    """The type's field records; returns the C++ name of the list."""
    if not decl.fields:
        return "Brask::gEmptyPropertyList"
    name = "k%sFields" % names.flat(decl.name)
    p.print("const Brask::PropertyInfo $name$[] = {", name=name)
    p.indent()
    for f in decl.fields:
        p.print("{&$rec$, 0x$flags$, $wire$, nullptr, $since$},",
                rec=unit_ctx.record(f.type, f.line), flags="%x" % f.flags, wire=names.cpp_string(f.name),
                since=names.cpp_string(f.since or decl.since))
    p.print("{},")
    p.outdent()
    p.print("};")
    return name


def reflective_functions(p, decl):
    """GetField ... CreateArray; returns the eight slot expressions of the descriptor."""
    q = decl.name
    stem = names.flat(decl.name)
    has_fields = bool(decl.fields)
    has_optional = any(f.optional for f in decl.fields)
    slots = {}
    if has_fields:
        _switch(p, "void %sGetField(Brask::DynamicData* object, std::uint32_t index, void* out)" % stem, q, decl,
                _get_field, "")
        _switch(p, "void* %sGetFieldPtr(Brask::DynamicData* object, std::uint32_t index)" % stem, q, decl,
                _get_field_ptr, "return nullptr;")
        _switch(p, "void %sSetField(Brask::DynamicData* object, std::uint32_t index, const void* value)" % stem, q,
                decl, _set_field, "")
        _switch(p, "void %sSwapField(Brask::DynamicData* object, std::uint32_t index, void* partner)" % stem, q,
                decl, _swap_field, "")
        _switch(p, "bool %sIsFieldSet(const Brask::DynamicData* object, std::uint32_t index)" % stem, q, decl,
                _is_field_set, "return true;", const=True)
        slots.update(getField=stem + "GetField", getFieldPtr=stem + "GetFieldPtr", setField=stem + "SetField",
                     swapField=stem + "SwapField", isFieldSet=stem + "IsFieldSet")
    else:
        slots.update(getField="nullptr", getFieldPtr="nullptr", setField="nullptr", swapField="nullptr",
                     isFieldSet="&Brask::Gen::IsFieldSetWithoutFields")
    if has_optional:
        _switch(p, "void %sResetField(Brask::DynamicData* object, std::uint32_t index)" % stem, q, decl,
                _reset_field, "", only=lambda f: f.optional)
        slots["resetField"] = stem + "ResetField"
    else:
        slots["resetField"] = "nullptr"
    p.print("Brask::DynamicData* $stem$CreateInstance() { return new $q$(); }\n"
            "Brask::ArrayBase* $stem$CreateArray() { return new Brask::DataArray<$q$>(); }", stem=stem, q=q)
    p.blank()
    slots["createInstance"] = stem + "CreateInstance"
    slots["createArray"] = stem + "CreateArray"
    return slots


def _switch(p, signature, q, decl, body, fallback, const=False, only=lambda f: True):
    cases = [(i, body(f)) for i, f in enumerate(decl.fields) if only(f)]
    p.print(signature + " {")
    p.indent()
    if any("o->" in line for _, lines in cases for line in lines):
        p.print("$c$$q$* o = static_cast<$c$$q$*>(object);", q=q, c="const " if const else "")
    else:
        p.print("static_cast<void>(object);")
    p.print("switch (index) {")
    for i, lines in cases:
        p.print("case $i$:", i=i)
        p.indent()
        for line in lines:
            p.print(line)
        p.outdent()
    p.print("default:")
    p.indent()
    p.print(fallback or "break;")
    p.outdent()
    p.print("}")
    p.outdent()
    p.print("}")
    p.blank()


def _get_field(f):
    m = "o->" + _member(f)
    kind = ct.value_kind(f)
    if kind == ARRAY:
        return ["Brask::Gen::GetObject(o->%s(), out);" % names.getter_name(f.name), "break;"]
    if kind in (OBJECT, MOREF):
        return ["Brask::Gen::GetObject(%s.GetPtr(), out);" % m, "break;"]
    if f.type.enum:
        return ["Brask::Gen::GetEnum(%s, out);" % m, "break;"]
    return ["Brask::Gen::GetScalar(%s, out);" % m, "break;"]


def _get_field_ptr(f):
    m = "o->" + _member(f)
    kind = ct.value_kind(f)
    if kind == ARRAY:
        return ["return Brask::Gen::ArrayPtr(%s.GetPtr());" % m]
    if kind in (OBJECT, MOREF):
        return ["return Brask::Gen::ObjectPtr(%s.GetPtr());" % m]
    return ["return Brask::Gen::ScalarPtr(%s);" % m]


def _set_field(f):
    m = "o->" + _member(f)
    if ct.value_kind(f) in (ARRAY, OBJECT, MOREF):
        return ["Brask::Gen::SetObject(%s, value);" % m, "break;"]
    if f.type.enum:
        return ["Brask::Gen::SetEnum(%s, value);" % m, "break;"]
    return ["Brask::Gen::SetScalar(%s, value);" % m, "break;"]


def _swap_field(f):
    m = "o->" + _member(f)
    if ct.value_kind(f) in (ARRAY, OBJECT, MOREF):
        return ["Brask::Gen::SwapObject(%s, partner);" % m, "break;"]
    return ["Brask::Gen::SwapScalar(%s, partner);" % m, "break;"]


def _is_field_set(f):
    m = "o->" + _member(f)
    kind = ct.value_kind(f)
    if kind == ARRAY:
        return ["return Brask::Gen::IsArraySet(%s.GetPtr());" % m]
    if kind in (OBJECT, MOREF):
        return ["return %s != nullptr;" % m]
    if kind == OPTIONAL:
        return ["return %s.IsSet();" % m]
    return ["return true;"]


def _reset_field(f):
    m = "o->" + _member(f)
    if ct.value_kind(f) in (ARRAY, OBJECT, MOREF):
        return ["%s = nullptr;" % m, "break;"]
    if ct.value_kind(f) == OPTIONAL:
        return ["%s.Unset();" % m, "break;"]
    return ["%s.clear();" % m, "break;"]
