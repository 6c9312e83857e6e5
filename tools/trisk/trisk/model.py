"""What a definition file declares, after parsing."""

from dataclasses import dataclass, field as dc_field
from typing import List, Optional

PRIMITIVES = ("string", "boolean", "int", "long", "float", "dateTime", "binary", "any")

# Bits of a field record.
FLAG_ARRAY = 0x1
FLAG_OPTIONAL = 0x2
FLAG_SECRET = 0x200


class DefinitionError(Exception):
    """A definition file that cannot be compiled; the text names file and line."""


@dataclass
class ValueType:
    """The type of a field, property, parameter or result."""
    primitive: Optional[str] = None   # one of PRIMITIVES
    name: Optional[str] = None        # qualified name of a data object or fault
    reference: Optional[str] = None   # managed type of a managed-object reference
    is_array: bool = False
    enum: bool = False                # `name` is an enumeration (set when the name is resolved)

    @property
    def target(self):
        return self.name or self.reference

    def describe(self):
        inner = self.primitive or self.name or ("reference to " + self.reference)
        return ("array of " + inner) if self.is_array else inner


@dataclass
class Member:
    """A field of a data object, a property, a parameter or a result."""
    name: str
    type: ValueType
    optional: bool
    secret: bool = False
    since: Optional[str] = None
    privilege: Optional[str] = None
    extra_flags: int = 0
    line: int = 0

    @property
    def flags(self):
        bits = self.extra_flags
        if self.type.is_array:
            bits |= FLAG_ARRAY
        if self.optional:
            bits |= FLAG_OPTIONAL
        if self.secret:
            bits |= FLAG_SECRET
        return bits


@dataclass
class Method:
    name: str
    wsdl: str
    privilege: Optional[str] = None
    since: Optional[str] = None
    task: bool = False
    second: bool = False
    params: List[Member] = dc_field(default_factory=list)
    result: Optional[Member] = None
    raises: List[str] = dc_field(default_factory=list)
    line: int = 0


@dataclass
class TypeDecl:
    kind: str                      # data, fault, enum, managed
    name: str                      # fully qualified
    wire: str
    wsdl: str
    since: str
    base: Optional[str] = None
    fields: List[Member] = dc_field(default_factory=list)
    values: List[str] = dc_field(default_factory=list)
    properties: List[Member] = dc_field(default_factory=list)
    methods: List[Method] = dc_field(default_factory=list)
    line: int = 0
    # Filled by the unit: the enclosing type's name, or None at namespace scope.
    owner: Optional[str] = None

    @property
    def simple_name(self):
        return self.name.rsplit("::", 1)[-1]

    @property
    def scope(self):
        return self.name.rsplit("::", 1)[0]

    @property
    def is_data(self):
        return self.kind in ("data", "fault")


@dataclass
class Unit:
    unit_id: str
    namespace: str
    path: str
    types: List[TypeDecl] = dc_field(default_factory=list)
    orders: dict = dc_field(default_factory=dict)   # kind ("data", "enum", "managed") -> [names]

    def find(self, name):
        for t in self.types:
            if t.name == name:
                return t
        return None

    def relative_name(self, decl):
        return decl.name[len(self.namespace) + 2:]
