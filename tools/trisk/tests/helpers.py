"""Compiles definition texts in memory for the tests."""

from trisk.gen_unit import UnitContext, generate_header, generate_source
from trisk.index import TypeIndex
from trisk.parser import parse_text

OUTSIDE = """
unit Outside Ostra
managed Ostra::HostSystem wire="ostra.HostSystem" wsdl="HostSystem" since=ostra.version.version1
end
managed Ostra::Task wire="ostra.Task" wsdl="Task" since=ostra.version.version1
end
data Ostra::Host::ScsiDisk wire="ostra.host.ScsiDisk" wsdl="HostScsiDisk" base=Brask::DynamicData since=ostra.version.version1
  field canonicalName string required
end
fault Ostra::Fault::QuarnFault wire="ostra.fault.QuarnFault" wsdl="QuarnFault" base=Brask::DynamicData since=ostra.version.version1
end
"""


def context(text, path="unit.trisk"):
    unit = parse_text(text, path)
    index = TypeIndex()
    index.add_unit(unit, "lib/unit.h")
    index.add_unit(parse_text(OUTSIDE, "outside.trisk"), "ostra/outside.h")
    return UnitContext(unit, index, "lib/unit.h", path, "Quarn::triskVersions", "quarnmgmt-types/Versions.h")


def compile_text(text, path="unit.trisk"):
    ctx = context(text, path)
    return generate_header(ctx), generate_source(ctx)
