"""Enumerations: the C++ enumeration, the value constants and the records."""

from . import names


def declare_enum(p, decl, in_class):
    p.print("enum class $name$ : std::uint32_t {", name=decl.simple_name)
    p.indent()
    for i, v in enumerate(decl.values):
        p.print("$e$ = $i$,", e=names.enumerator(v), i=i)
    p.outdent()
    p.print("};")
    storage = "static const char" if in_class else "extern const char"
    for v in decl.values:
        p.print("$storage$ $c$[];", storage=storage, c=names.value_constant(decl.simple_name, v))


def define_constants(p, decl):
    scope = decl.scope
    for v in decl.values:
        p.print("const char $scope$::$c$[] = $text$;", scope=scope, c=names.value_constant(decl.simple_name, v),
                text=names.cpp_string(v))


def value_list(p, decl):
    name = "k%sValues" % names.flat(decl.name)
    p.print("const char* const $name$[] = {", name=name)
    p.indent()
    for v in decl.values:
        p.print("$scope$::$c$,", scope=decl.scope, c=names.value_constant(decl.simple_name, v))
    p.print("nullptr,")
    p.outdent()
    p.print("};")
    return name
