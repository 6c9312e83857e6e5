"""C++ names the generated code uses, derived from definition names."""

CPP_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
class compl concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export extern false float
for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid
typename union unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())


def cpp_identifier(wire_name):
    """The one rename rule: a C++ keyword gets one underscore appended."""
    if wire_name in CPP_KEYWORDS:
        return wire_name + "_"
    return wire_name


def enumerator(value):
    """C++ enumerator for an enumeration value."""
    return cpp_identifier(value)


def flat(qualified):
    return qualified.replace("::", "")


def record_name(qualified):
    return "g" + flat(qualified) + "TypeInfo"


def method_objects_name(qualified):
    return "g" + flat(qualified) + "MethodObjects"


def capitalized(name):
    return name[:1].upper() + name[1:]


def getter_name(field_name):
    return "Get" + capitalized(field_name)


def operation_name(method_name):
    return capitalized(method_name)


def start_name(operation):
    """The stub's non-blocking form of an operation (a method or a property getter)."""
    return "Start" + operation


def value_constant(enum_simple_name, value):
    return enum_simple_name.upper() + "_" + value.upper()


def method_constant(method_name):
    return "METHOD_" + method_name.upper()


def init_function(unit_id):
    return "TriskInitTypeTables_" + unit_id


def cpp_string(text):
    """A C++ string literal."""
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif ord(c) < 0x20:
            out.append("\\x%02x" % ord(c))
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def cpp_string_or_null(text):
    return "nullptr" if text is None else cpp_string(text)
