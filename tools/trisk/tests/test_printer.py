import pytest

from trisk.printer import Printer


def test_substitutes_variables_and_indents():
    p = Printer()
    p.print("class $name$ {", name="A")
    p.indent()
    p.print("int $m$;\n\nlong $$cost;", m="x")
    p.outdent()
    p.print("};")
    assert p.text() == "class A {\n   int x;\n\n   long $cost;\n};\n"


def test_missing_variable_is_an_error():
    with pytest.raises(KeyError, match="'name' is not given"):
        Printer().print("$name$")


def test_outdent_below_margin_is_an_error():
    with pytest.raises(ValueError, match="left margin"):
        Printer().outdent()


def test_blank_never_doubles():
    p = Printer()
    p.print("a")
    p.blank()
    p.blank()
    p.print("b")
    assert p.text() == "a\n\nb\n"
