"""Every type the compiled unit can name: its own, those of imported files, and the runtime's."""

from dataclasses import dataclass
from typing import Optional

from .model import DefinitionError
from . import names


@dataclass
class KnownType:
    name: str
    kind: str                 # data, fault, enum, managed
    since: str
    include: Optional[str]    # header that declares the class
    in_class: bool            # nested in a class (cannot be forward-declared)
    record: str               # C++ expression naming the type record
    unit_id: Optional[str] = None


BUILTINS = {
    "Brask::DynamicData": KnownType("Brask::DynamicData", "data", "trisk.version.version0", "brask/Generated.h",
                                    False, "Brask::gTriskDynamicDataTypeInfo"),
    "Brask::ManagedObject": KnownType("Brask::ManagedObject", "managed", "trisk.version.version0",
                                      "brask/Generated.h", False, "Brask::gTriskManagedObjectTypeInfo"),
}


class TypeIndex:
    def __init__(self):
        self._types = dict(BUILTINS)

    def add_unit(self, unit, include):
        for t in unit.types:
            if t.name in self._types:
                other = self._types[t.name]
                if other.unit_id == unit.unit_id and other.include == include:
                    continue
                raise DefinitionError("%s:%d: '%s' is also declared in unit %s"
                                      % (unit.path, t.line, t.name, other.unit_id or "of the runtime"))
            self._types[t.name] = KnownType(t.name, t.kind, t.since, include, t.owner is not None,
                                            names.record_name(t.name), unit.unit_id)

    def get(self, name, where):
        known = self._types.get(name)
        if known is None:
            raise DefinitionError("%s: unknown type '%s' (declare it in a definition file)" % (where, name))
        return known
