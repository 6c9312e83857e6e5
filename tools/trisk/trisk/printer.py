"""Writes generated text from templates with `$name$` variables."""

import re

_VAR = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")


class Printer:
    """Collects lines; `print` substitutes `$var$` (and `$$` for a dollar) and indents."""

    def __init__(self, indent_unit="   "):
        self._lines = []
        self._indent = ""
        self._unit = indent_unit

    def print(_self, _template, **variables):
        def substitute(match):
            name = match.group(1)
            if name is None:
                return "$"
            if name not in variables:
                raise KeyError("template variable '%s' is not given" % name)
            return str(variables[name])

        text = _VAR.sub(substitute, _template)
        for line in text.split("\n"):
            _self._lines.append((_self._indent + line) if line.strip() else "")

    def blank(self):
        if self._lines and self._lines[-1] != "":
            self._lines.append("")

    def indent(self):
        self._indent += self._unit

    def outdent(self):
        if not self._indent:
            raise ValueError("outdent below the left margin")
        self._indent = self._indent[:-len(self._unit)]

    def text(self):
        out = "\n".join(self._lines)
        return out.rstrip("\n") + "\n"
