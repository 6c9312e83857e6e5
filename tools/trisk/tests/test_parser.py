import pytest

from trisk.model import DefinitionError
from trisk.parser import parse_text, split_words

HEAD = "unit U6 Ostra::Quarn::Cluster\n"


def test_words_quotes_and_comments():
    words = split_words('method a wsdl="X Y" privilege="A \\"q\\"" # note', "f:1")
    assert list(words) == ["method", "a", "wsdl=X Y", 'privilege=A "q"']


def test_unit_data_enum_managed():
    unit = parse_text(HEAD + """
data Ostra::Quarn::Cluster::D wire="ostra.quarn.cluster.D" wsdl="QD" base=Brask::DynamicData since=quarn.version.version3
  field name string required
  field secretKey string optional secret since=quarn.version.version12
  field hosts array of reference to Ostra::HostSystem optional
  field disks array of Ostra::Host::ScsiDisk required
end
enum Ostra::Quarn::Cluster::D::Kind wire="ostra.quarn.cluster.D.Kind" wsdl="QDKind" since=quarn.version.version3
  value a
  value Kind_Unknown
end
managed Ostra::Quarn::Cluster::M wire="ostra.quarn.cluster.M" wsdl="QM" since=quarn.version.version3
  property entity array of reference to Brask::ManagedObject required privilege="System.Read" flags=0x4
  method run wsdl="Run_Task" privilege="Global.Settings" task second
    param host reference to Ostra::HostSystem required privilege="Host.Inventory.EditCluster"
    result reference to Ostra::Task required
    raises Ostra::Fault::QuarnFault
  method stop wsdl="Stop"
    result none
end
""")
    assert unit.unit_id == "U6" and unit.namespace == "Ostra::Quarn::Cluster"
    d, kind, m = unit.types
    assert [f.flags for f in d.fields] == [0x0, 0x202, 0x3, 0x1]
    assert d.fields[1].since == "quarn.version.version12"
    assert d.fields[2].type.reference == "Ostra::HostSystem"
    assert kind.owner == d.name and kind.values == ["a", "Kind_Unknown"]
    assert m.properties[0].flags == 0x5
    run, stop = m.methods
    assert run.task and run.second and run.raises == ["Ostra::Fault::QuarnFault"]
    assert run.params[0].privilege == "Host.Inventory.EditCluster"
    assert run.result.type.reference == "Ostra::Task"
    assert stop.result is None and not stop.task and not stop.second


@pytest.mark.parametrize("body, message", [
    ("data Ostra::Quarn::Cluster::D wire=a wsdl=b since=c\nend\n", "lacks base="),
    ("data Other::D wire=a wsdl=b base=Brask::DynamicData since=c\nend\n", "not inside the unit's namespace"),
    ("data Ostra::Quarn::Cluster::D wire=a wsdl=b base=Brask::DynamicData since=c\n  field x string\nend\n",
     "expected 'required' or 'optional'"),
    ("data Ostra::Quarn::Cluster::D wire=a wsdl=b base=Brask::DynamicData since=c\n  field x Local required\nend\n",
     "must be fully qualified"),
    ("data Ostra::Quarn::Cluster::D wire=a wsdl=b base=Brask::DynamicData since=c\n", "lacks its 'end'"),
    ("managed Ostra::Quarn::Cluster::M wire=a wsdl=b since=c\n  method go wsdl=Go_Task\nend\n",
     "task flag is set exactly when"),
    ("managed Ostra::Quarn::Cluster::M wire=a wsdl=b since=c\n  method go wsdl=Go task\nend\n",
     "task flag is set exactly when"),
    ("managed Ostra::Quarn::Cluster::M wire=a wsdl=b since=c\n  param x int required\nend\n", "outside a method"),
    ("enum Ostra::Quarn::Cluster::E wire=a wsdl=b since=c\n  value a-b\nend\n", "bad enumeration value"),
    ("enum Ostra::Quarn::Cluster::E wire=a wsdl=b since=c\n  value 1st\nend\n", "bad enumeration value"),
    ("enum Ostra::Quarn::Cluster::E wire=a wsdl=b since=c\n  value a\n  value a\nend\n", "given twice"),
    ("data Ostra::Quarn::Cluster::D wire=\"open since=c\n", "unterminated"),
    ("order data\n  A\n", "lacks its 'end'"),
    ("bogus\n", "expected a type block"),
])
def test_errors_name_the_line(body, message):
    with pytest.raises(DefinitionError, match=message) as e:
        parse_text(HEAD + body, "bad.trisk")
    assert "bad.trisk:" in str(e.value)


def test_file_must_start_with_unit():
    with pytest.raises(DefinitionError, match="starts with 'unit"):
        parse_text("data A wire=a\n", "x.trisk")
