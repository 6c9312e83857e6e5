"""Reads a definition file into a Unit; the format is told in FORMAT.md."""

import re

from .model import DefinitionError, Member, Method, PRIMITIVES, TypeDecl, Unit, ValueType

_QUALIFIED = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$")
_IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_VALUE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_TYPE_KINDS = ("data", "fault", "enum", "managed")


class _Word(str):
    """A word of a line; `quoted` tells a quoted text from a bare word."""
    quoted = False


def split_words(text, where):
    """Splits one line into words, honouring quotes and `#` comments."""
    words = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in " \t\r":
            i += 1
            continue
        if c == "#":
            break
        start_key = ""
        if c != '"':
            j = i
            while j < n and text[j] not in " \t\r\"#":
                j += 1
            if j < n and text[j] == '"' and text[j - 1:j] == "=":
                start_key = text[i:j]
                i = j
            else:
                words.append(_Word(text[i:j]))
                i = j
                continue
        # A quoted text, possibly after "key=".
        i += 1
        out = []
        while True:
            if i >= n:
                raise DefinitionError("%s: unterminated quoted text" % where)
            c = text[i]
            if c == "\\" and i + 1 < n and text[i + 1] in '"\\':
                out.append(text[i + 1])
                i += 2
                continue
            if c == '"':
                i += 1
                break
            out.append(c)
            i += 1
        if i < n and text[i] not in " \t\r#":
            raise DefinitionError("%s: text after a closing quote" % where)
        word = _Word(start_key + "".join(out))
        word.quoted = True
        words.append(word)
    return words


class _Line:
    def __init__(self, path, number, words):
        self.path = path
        self.number = number
        self.words = words

    @property
    def where(self):
        return "%s:%d" % (self.path, self.number)

    def error(self, message):
        return DefinitionError("%s: %s" % (self.where, message))


def _attributes(line, words, allowed_keys, allowed_flags):
    """Splits trailing words into key=value attributes and bare flag words."""
    attrs = {}
    flags = set()
    for w in words:
        if "=" in w:
            key, value = w.split("=", 1)
            if key not in allowed_keys:
                raise line.error("unknown attribute '%s'" % key)
            if key in attrs:
                raise line.error("attribute '%s' given twice" % key)
            attrs[key] = value
        else:
            if w not in allowed_flags:
                raise line.error("unexpected word '%s'" % w)
            if w in flags:
                raise line.error("'%s' given twice" % w)
            flags.add(str(w))
    return attrs, flags


def _qualified(line, word, what):
    if not _QUALIFIED.match(word):
        raise line.error("bad %s '%s'" % (what, word))
    return str(word)


def _parse_type(line, words):
    """Reads a type from the front of `words`; returns (ValueType, rest)."""
    vt = ValueType()
    rest = list(words)
    if len(rest) >= 2 and rest[0] == "array" and rest[1] == "of":
        vt.is_array = True
        rest = rest[2:]
    if not rest:
        raise line.error("missing type")
    if len(rest) >= 2 and rest[0] == "reference" and rest[1] == "to":
        if len(rest) < 3:
            raise line.error("missing managed type after 'reference to'")
        vt.reference = _qualified(line, rest[2], "type name")
        return vt, rest[3:]
    head = rest[0]
    if head in PRIMITIVES:
        vt.primitive = str(head)
    elif head == "array":
        raise line.error("nested arrays are not allowed")
    else:
        vt.name = _qualified(line, head, "type name")
        if "::" not in vt.name:
            raise line.error("type name '%s' must be fully qualified" % vt.name)
    return vt, rest[1:]


def _parse_member(line, words, allowed_keys, allowed_flags):
    """`<name> <type> <presence> ...attributes` -> Member."""
    if not words:
        raise line.error("missing name")
    name = words[0]
    if not _IDENT.match(name):
        raise line.error("bad name '%s'" % name)
    vt, rest = _parse_type(line, words[1:])
    if not rest or rest[0] not in ("required", "optional"):
        raise line.error("expected 'required' or 'optional' after the type of '%s'" % name)
    attrs, flags = _attributes(line, rest[1:], allowed_keys, allowed_flags)
    extra = 0
    if "flags" in attrs:
        try:
            extra = int(attrs["flags"], 0)
        except ValueError:
            raise line.error("bad flags '%s'" % attrs["flags"])
    return Member(name=str(name), type=vt, optional=(rest[0] == "optional"), secret=("secret" in flags),
                  since=attrs.get("since"), privilege=attrs.get("privilege"), extra_flags=extra, line=line.number)


def _lines(path, text):
    for number, raw in enumerate(text.splitlines(), 1):
        where = "%s:%d" % (path, number)
        words = split_words(raw, where)
        if words:
            yield _Line(path, number, words)


def parse_text(text, path="<text>"):
    """Parses the text of one definition file."""
    unit = None
    current = None      # TypeDecl being read
    method = None       # Method being read
    order_kind = None   # kind of an open `order` block
    for line in _lines(path, text):
        w = line.words
        key = w[0]
        if unit is None:
            if key != "unit" or len(w) != 3:
                raise line.error("a definition file starts with 'unit <id> <namespace>'")
            if not _IDENT.match(w[1]):
                raise line.error("bad unit id '%s'" % w[1])
            unit = Unit(unit_id=str(w[1]), namespace=_qualified(line, w[2], "namespace"), path=path)
            continue
        if order_kind is not None:
            if key == "end" and len(w) == 1:
                order_kind = None
            elif len(w) == 1:
                unit.orders[order_kind].append(_qualified(line, key, "type name"))
            else:
                raise line.error("an order list holds one type name per line")
            continue
        if current is None:
            if key == "unit":
                raise line.error("only one unit per file")
            if key == "order":
                if len(w) != 2 or w[1] not in ("data", "enum", "managed"):
                    raise line.error("expected 'order data', 'order enum' or 'order managed'")
                if w[1] in unit.orders:
                    raise line.error("order %s given twice" % w[1])
                order_kind = str(w[1])
                unit.orders[order_kind] = []
                continue
            if key not in _TYPE_KINDS:
                raise line.error("expected a type block (data, fault, enum, managed), found '%s'" % key)
            if len(w) < 2:
                raise line.error("missing type name")
            name = _qualified(line, w[1], "type name")
            keys = {"wire", "wsdl", "since"} | ({"base"} if key in ("data", "fault") else set())
            attrs, _ = _attributes(line, w[2:], keys, set())
            for needed in sorted(keys):
                if needed not in attrs:
                    raise line.error("%s '%s' lacks %s=" % (key, name, needed))
            if not name.startswith(unit.namespace + "::"):
                raise line.error("'%s' is not inside the unit's namespace %s" % (name, unit.namespace))
            if unit.find(name) is not None:
                raise line.error("'%s' declared twice" % name)
            current = TypeDecl(kind=str(key), name=name, wire=attrs["wire"], wsdl=attrs["wsdl"],
                               since=attrs["since"], base=attrs.get("base"), line=line.number)
            if current.base is not None:
                _qualified(line, current.base, "base")
            method = None
            continue
        if key == "end":
            if len(w) != 1:
                raise line.error("'end' stands alone")
            unit.types.append(current)
            current = None
            method = None
            continue
        if current.kind in ("data", "fault"):
            if key != "field":
                raise line.error("a %s block holds 'field' lines, found '%s'" % (current.kind, key))
            current.fields.append(_parse_member(line, w[1:], {"since"}, {"secret"}))
        elif current.kind == "enum":
            if key != "value" or len(w) != 2:
                raise line.error("an enum block holds 'value <text>' lines")
            if not _VALUE.match(w[1]):
                raise line.error("bad enumeration value '%s'" % w[1])
            if w[1] in current.values:
                raise line.error("value '%s' given twice" % w[1])
            current.values.append(str(w[1]))
        else:
            if key == "property":
                method = None
                current.properties.append(
                    _parse_member(line, w[1:], {"since", "privilege", "flags"}, {"secret"}))
            elif key == "method":
                if len(w) < 2 or not _IDENT.match(w[1]):
                    raise line.error("expected 'method <wireName> wsdl=...'")
                attrs, flags = _attributes(line, w[2:], {"wsdl", "privilege", "since"}, {"task", "second"})
                if "wsdl" not in attrs:
                    raise line.error("method '%s' lacks wsdl=" % w[1])
                method = Method(name=str(w[1]), wsdl=attrs["wsdl"], privilege=attrs.get("privilege"),
                                since=attrs.get("since"), task=("task" in flags), second=("second" in flags),
                                line=line.number)
                if method.task != method.wsdl.endswith("_Task"):
                    raise line.error("method '%s': the task flag is set exactly when the WSDL name ends in _Task"
                                     % method.name)
                current.methods.append(method)
            elif key in ("param", "result", "raises"):
                if method is None:
                    raise line.error("'%s' outside a method" % key)
                if key == "param":
                    method.params.append(_parse_member(line, w[1:], {"since", "privilege"}, {"secret"}))
                elif key == "raises":
                    if len(w) != 2:
                        raise line.error("expected 'raises <Qualified::FaultName>'")
                    method.raises.append(_qualified(line, w[1], "fault name"))
                else:
                    if method.result is not None:
                        raise line.error("method '%s' has two results" % method.name)
                    if len(w) == 2 and w[1] == "none":
                        continue
                    member = _parse_member(line, ["result"] + list(w[1:]), {"since"}, set())
                    method.result = member
            else:
                raise line.error("a managed block holds property, method, param, result and raises lines")
    if unit is None:
        raise DefinitionError("%s: empty definition file" % path)
    if current is not None:
        raise DefinitionError("%s: block of '%s' lacks its 'end'" % (path, current.name))
    if order_kind is not None:
        raise DefinitionError("%s: order %s lacks its 'end'" % (path, order_kind))
    _resolve_nesting(unit)
    return unit


def _resolve_nesting(unit):
    for t in unit.types:
        owner = unit.find(t.scope)
        if owner is not None:
            if owner.kind == "enum":
                raise DefinitionError("%s:%d: '%s' cannot be nested in an enumeration" % (unit.path, t.line, t.name))
            t.owner = owner.name


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        return parse_text(f.read(), path)


def read_unit_line(path):
    """Only the unit line: (id, namespace); for ordering files without a full parse."""
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            words = split_words(raw, "%s:%d" % (path, number))
            if words:
                if words[0] != "unit" or len(words) != 3:
                    raise DefinitionError("%s:%d: a definition file starts with 'unit <id> <namespace>'"
                                          % (path, number))
                return str(words[1]), str(words[2])
    raise DefinitionError("%s: empty definition file" % path)
