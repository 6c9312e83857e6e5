#!/usr/bin/env python3
"""trisk: compiles definition files into C++ type units.

  trisk.py unit --source FILE --header-out H --source-out S --include NAME
                --versions SYMBOL [--versions-header NAME] [--import FILE=INCLUDE ...]
  trisk.py registration --out FILE DEFINITION...
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from trisk.gen_unit import UnitContext, generate_header, generate_registration, generate_source  # noqa: E402
from trisk.index import TypeIndex  # noqa: E402
from trisk.model import DefinitionError  # noqa: E402
from trisk.parser import parse_file, read_unit_line  # noqa: E402


def _write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def _display_name(path):
    return os.path.basename(path)


def compile_unit(args):
    unit = parse_file(args.source)
    index = TypeIndex()
    index.add_unit(unit, args.include)
    for spec in args.imports:
        if "=" not in spec:
            raise DefinitionError("--import takes FILE=INCLUDE, got '%s'" % spec)
        path, include = spec.rsplit("=", 1)
        if os.path.abspath(path) == os.path.abspath(args.source):
            continue
        index.add_unit(parse_file(path), include)
    ctx = UnitContext(unit, index, args.include, _display_name(args.source), args.versions, args.versions_header)
    _write_if_changed(args.header_out, generate_header(ctx))
    _write_if_changed(args.source_out, generate_source(ctx))


def compile_registration(args):
    ids = []
    for path in args.definitions:
        uid, _ = read_unit_line(path)
        if uid in ids:
            raise DefinitionError("%s: unit id %s is used twice" % (path, uid))
        ids.append(uid)
    _write_if_changed(args.out, generate_registration(ids, [_display_name(p) for p in args.definitions]))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="trisk", description="Compiles trisk definition files into C++.")
    sub = parser.add_subparsers(dest="command", required=True)
    u = sub.add_parser("unit", help="one unit's header and source")
    u.add_argument("--source", required=True)
    u.add_argument("--header-out", required=True)
    u.add_argument("--source-out", required=True)
    u.add_argument("--include", required=True, help="the name under which the header is included")
    u.add_argument("--versions", required=True, help="the namespace and version record the loader gets")
    u.add_argument("--versions-header", default=None)
    u.add_argument("--import", dest="imports", action="append", default=[], metavar="FILE=INCLUDE")
    r = sub.add_parser("registration", help="the library's registration in the given unit order")
    r.add_argument("--out", required=True)
    r.add_argument("definitions", nargs="+")
    args = parser.parse_args(argv)
    try:
        if args.command == "unit":
            compile_unit(args)
        else:
            compile_registration(args)
    except DefinitionError as e:
        print("trisk: error: %s" % e, file=sys.stderr)
        return 1
    except OSError as e:
        print("trisk: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
