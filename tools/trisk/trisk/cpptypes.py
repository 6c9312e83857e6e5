"""How each kind of value is held and passed in C++."""

from .model import DefinitionError

PRIMITIVE_CPP = {
    "string": "std::string",
    "boolean": "bool",
    "int": "int",
    "long": "long",
    "float": "float",
    "dateTime": "Halvek::System::DateTime",
    "binary": "Brask::Binary",
}

PRIMITIVE_RECORD = {
    "string": "Brask::gStringTypeInfo",
    "boolean": "Brask::gBoolTypeInfo",
    "int": "Brask::gIntTypeInfo",
    "long": "Brask::gLongTypeInfo",
    "float": "Brask::gFloatTypeInfo",
    "dateTime": "Brask::gDateTimeTypeInfo",
    "binary": "Brask::gBinaryTypeInfo",
    "any": "Brask::gAnyTypeInfo",
}

# Value kinds of a member.
SCALAR = "scalar"            # required primitive or enumeration held inline (also binary, optional or not)
OPTIONAL = "optional"        # optional primitive or enumeration in Halvek::Optional
OBJECT = "object"            # data object, fault or any value held by Halvek::Ref
MOREF = "moref"
ARRAY = "array"


def check_type(vt, index, where):
    """Checks that a referenced name has the right kind."""
    if vt.name is not None:
        known = index.get(vt.name, where)
        if known.kind not in ("data", "fault", "enum"):
            raise DefinitionError("%s: '%s' is a %s type; name a data object or use 'reference to'"
                                  % (where, vt.name, known.kind))
        vt.enum = known.kind == "enum"
    if vt.reference is not None:
        known = index.get(vt.reference, where)
        if known.kind != "managed":
            raise DefinitionError("%s: 'reference to %s' needs a managed type" % (where, vt.reference))


def value_kind(member):
    vt = member.type
    if vt.is_array:
        return ARRAY
    if vt.reference is not None:
        return MOREF
    if vt.enum:
        return OPTIONAL if member.optional else SCALAR
    if vt.name is not None or vt.primitive == "any":
        return OBJECT
    if vt.primitive == "binary" or not member.optional:
        return SCALAR
    return OPTIONAL


def element_class(vt):
    """C++ class of one element (or of the value when not an array) for reference kinds."""
    if vt.reference is not None:
        return "Brask::MoRef"
    if vt.name is not None:
        return vt.name
    if vt.primitive == "any":
        return "Brask::Any"
    return PRIMITIVE_CPP[vt.primitive]


def scalar_class(vt):
    """C++ type of a value held inline: a primitive or an enumeration."""
    return vt.name if vt.enum else PRIMITIVE_CPP[vt.primitive]


def array_class(vt):
    if vt.enum:
        return "Brask::Array<%s>" % vt.name
    if vt.reference is not None or vt.name is not None or vt.primitive == "any":
        return "Brask::DataArray<%s>" % element_class(vt)
    return "Brask::Array<%s>" % PRIMITIVE_CPP[vt.primitive]


def held_class(member):
    """The class a reference-kind member points to."""
    kind = value_kind(member)
    if kind == ARRAY:
        return array_class(member.type)
    return element_class(member.type)


def member_type(member):
    kind = value_kind(member)
    if kind in (ARRAY, OBJECT, MOREF):
        return "Halvek::Ref<%s>" % held_class(member)
    cpp = scalar_class(member.type)
    if kind == OPTIONAL:
        return "Halvek::Optional<%s>" % cpp
    return cpp


def record_expr(vt, index, where):
    if vt.primitive is not None:
        return PRIMITIVE_RECORD[vt.primitive]
    return index.get(vt.target, where).record


def param_decl(member):
    """Declared form of a parameter."""
    kind = value_kind(member)
    if kind in (ARRAY, OBJECT, MOREF):
        return "%s*" % held_class(member)
    cpp = scalar_class(member.type)
    if kind == OPTIONAL:
        return "const Halvek::Optional<%s>&" % cpp
    if member.type.primitive in ("string", "dateTime", "binary"):
        return "const %s&" % cpp
    return cpp


def result_is_out_param(result):
    return value_kind(result) in (ARRAY, OBJECT, MOREF)


def result_decl(result):
    """(return type, out-parameter type or None) of a method's result."""
    if result is None:
        return "void", None
    if result_is_out_param(result):
        return "void", "Halvek::Ref<%s>&" % held_class(result)
    return member_type(result), None
