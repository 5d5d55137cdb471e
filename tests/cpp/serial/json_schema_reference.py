"""Independent reference for the JSON-schema validator: Python's jsonschema package.

Usage: json_schema_reference.py OUTPUT SCHEMA_DIR_OR_FILE...

For every schema named, or *.schema.json under a folder named, builds documents (instances made
from the schema, the seeds of seeds.json, and random mutations of both) and judges
each with jsonschema's Draft7Validator, checking the same formats as the C++ side
("date", "date-time", "ipv4"). Writes one JSON object a line:
  {"schema": file name, "document": ..., "missing": bool, "errors": ["code path", ...]}
"missing" is true when a reference did not resolve (jsonschema raises then); the
errors are the top-level violations in their canonical text (canonical()), sorted.
"""
import json
import pathlib
import random
import re
import sys

from jsonschema import Draft7Validator, FormatChecker
from referencing.exceptions import Unresolvable

FORMATS = FormatChecker(formats=("date", "date-time", "ipv4"))

CODES = {
    "type": "wrong_type", "enum": "enum", "const": "const", "multipleOf": "multiple_of",
    "maximum": "maximum", "exclusiveMaximum": "maximum", "minimum": "minimum", "exclusiveMinimum": "minimum",
    "maxLength": "max_length", "minLength": "min_length", "pattern": "pattern", "format": "format",
    "additionalItems": "items", "contains": "contains", "maxItems": "max_items", "minItems": "min_items",
    "uniqueItems": "unique_items", "maxProperties": "max_properties", "minProperties": "min_properties",
    "anyOf": "any_of", "oneOf": "one_of", "not": "not", None: "not",
}

# Texts that exercise the patterns and formats the schemas use. Python's `re` and
# ECMAScript agree on them (no trailing line feed, no non-ASCII digits).
TEXTS = ["", "a", "ab", "abc", "mint", "burn", "1.0.0", "0", "1", "42", "1_000", "1e18", "1E3", "_1", "1e_3",
         "0x1f", "-5", "1.5", "x", "ABC", "ABCDE", "é", "éé", "日本", "2020-02-29", "2021-02-29", "2020-13-01",
         "0000-01-01", "2020-01-01T00:00:00Z", "2020-01-01t10:20:30.5+01:00", "2020-01-01T24:00:00Z",
         "2020-01-01T00:00:60Z", "2020-01-01T00:00:00", "1.2.3.4", "255.255.255.255", "256.1.1.1", "01.2.3.4",
         "1.2.3", "circle", "square", "pool_a", "WETH", "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2",
         "-600", "0xff_ff", "0xg1", "2200.75", "-1.5e-3", "1.", "mint", "raw_swap", "collect"]
NUMBERS = [0, 1, -1, 2, 3, 5, 6, -9, -12, 10, 12, 255, 256, 1000, 1001, 0.25, 0.5, 1.0, 1.25, 1.5, 2.5, -0.5,
           1e3, 0.1, 3.0, 2 ** 53 + 1, 2 ** 64 - 1, 2 ** 64, 2 ** 64 + 1, 2 ** 100, 2 ** 128 - 1, -(2 ** 70),
           18446744073709551616.0, 1e300]
KEYS = ["a", "b", "x_1", "extra", "name", "low", "high", "kind", "radius", "width", "USD", "EURO", "LONGER", "usd"]


def scalar(rng):
    pick = rng.random()
    if pick < 0.4:
        return rng.choice(TEXTS)
    if pick < 0.8:
        return rng.choice(NUMBERS)
    return rng.choice([None, True, False])


def random_value(rng, depth=0):
    pick = rng.random()
    if depth > 2 or pick < 0.7:
        return scalar(rng)
    if pick < 0.85:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    return {rng.choice(KEYS): random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))}


class Instances:
    """Makes documents that mostly conform to a schema."""

    def __init__(self, root, validator, rng):
        self.root = root
        self.validator = validator
        self.rng = rng

    def resolve(self, ref):
        node = self.root
        for part in ref.lstrip("#").split("/")[1:]:
            part = part.replace("~1", "/").replace("~0", "~")
            if part == "$defs" and "$defs" not in node:
                part = "definitions"
            node = node.get(part) if isinstance(node, dict) else None
            if node is None:
                return None
        return node

    def make(self, schema, depth=0):
        rng = self.rng
        if schema is True or schema == {} or depth > 6:
            return random_value(rng)
        if schema is False:
            return None
        if "$ref" in schema:
            target = self.resolve(schema["$ref"])
            return random_value(rng) if target is None else self.make(target, depth + 1)
        for key in ("allOf", "anyOf", "oneOf"):
            if key in schema and rng.random() < 0.8:
                chosen = rng.choice(schema[key]) if key != "allOf" else {}
                merged = dict(chosen) if isinstance(chosen, dict) else {}
                if key == "allOf":
                    for s in schema[key]:
                        if isinstance(s, dict):
                            merged.update(s)
                return self.make(merged, depth + 1)
        if "const" in schema:
            return schema["const"]
        if "enum" in schema:
            return rng.choice(schema["enum"])
        types = schema.get("type")
        if isinstance(types, list):
            types = rng.choice(types) if types else "null"
        if types is None:
            types = ("object" if "properties" in schema or "required" in schema
                     else "array" if "items" in schema else rng.choice(["string", "integer"]))
        if types == "null":
            return None
        if types == "boolean":
            return rng.random() < 0.5
        if types in ("integer", "number"):
            return self.number(schema, types)
        if types == "string":
            return self.text(schema)
        if types == "array":
            items = schema.get("items", True)
            if isinstance(items, list):
                return [self.make(s, depth + 1) for s in items]
            out = [self.make(items, depth + 1) for _ in range(rng.randint(0, 3))]
            if "contains" in schema:
                out.insert(rng.randint(0, len(out)), self.make(schema["contains"], depth + 1))
            return out
        props = schema.get("properties", {})
        required = set(schema.get("required", []))
        out = {}
        for key, sub in props.items():
            if sub is not False and (key in required or rng.random() < 0.6):
                out[key] = self.make(sub, depth + 1)
        for key in required - set(out):
            out[key] = random_value(rng)
        extra = schema.get("additionalProperties")
        if isinstance(extra, dict):
            for _ in range(rng.randint(0, 2)):
                out[rng.choice(KEYS)] = self.make(extra, depth + 1)
        return out

    def number(self, schema, types):
        fits = [n for n in NUMBERS if self.accepts({k: v for k, v in schema.items() if k != "format"}, n)]
        if types == "integer":
            fits = [n for n in fits if isinstance(n, int)] or fits
        return self.rng.choice(fits or NUMBERS)

    def text(self, schema):
        fits = [t for t in TEXTS if self.accepts(schema, t)]
        return self.rng.choice(fits or TEXTS)

    def accepts(self, schema, value):
        try:
            return self.validator.evolve(schema=false_as_not(schema)).is_valid(value)
        except Unresolvable:
            return False


def places(doc, path=()):
    yield path, doc
    if isinstance(doc, dict):
        for k, v in doc.items():
            yield from places(v, path + (k,))
    elif isinstance(doc, list):
        for i, v in enumerate(doc):
            yield from places(v, path + (i,))


def replaced(doc, path, make):
    if not path:
        return make(doc)
    out = dict(doc) if isinstance(doc, dict) else list(doc)
    out[path[0]] = replaced(doc[path[0]], path[1:], make)
    return out


def mutate(doc, rng):
    path, node = rng.choice(list(places(doc)))
    pick = rng.random()
    if pick < 0.35:
        return replaced(doc, path, lambda _: random_value(rng))
    if isinstance(node, dict) and pick < 0.7:
        def edit(d):
            d = dict(d)
            if d and rng.random() < 0.5:
                del d[rng.choice(list(d))]
            else:
                d[rng.choice(KEYS)] = random_value(rng)
            return d
        return replaced(doc, path, edit)
    if isinstance(node, list) and pick < 0.7:
        def edit(a):
            a = list(a)
            if a and rng.random() < 0.5:
                a.append(rng.choice(a))
            elif a:
                a.pop(rng.randrange(len(a)))
            else:
                a.append(random_value(rng))
            return a
        return replaced(doc, path, edit)
    if isinstance(node, (int, float)) and not isinstance(node, bool) and pick < 0.9:
        return replaced(doc, path, lambda x: rng.choice([x + 1, x - 1, -x, x * 2, x / 2, x + 0.25, float(x)]))
    if isinstance(node, str) and pick < 0.9:
        return replaced(doc, path, lambda t: rng.choice([t[:-1], t + rng.choice("a0_.-é"), t[1:], t.upper()]))
    return replaced(doc, path, lambda _: scalar(rng))


def pointer(path):
    return "".join("/" + str(p) for p in path)


def violations(errors):
    """Violations as the C++ validator reports them, each as one canonical text (see
    canonical()): a missing property at its own path (jsonschema names it only in
    its message, so the names come from the schema and the instance), one per
    property that additionalProperties refuses, propertyNames' findings at the
    object's path, and for failed alternatives what each one found."""
    out = []
    for e in errors:
        at = pointer(e.absolute_path)
        if e.validator == "required":
            out += [("required", at + "/" + n, None) for n in e.validator_value if n not in e.instance]
        elif e.validator == "dependencies":
            out += [("required", at + "/" + n, None) for key, deps in e.validator_value.items()
                    if key in e.instance and isinstance(deps, list) for n in deps if n not in e.instance]
        elif e.validator == "additionalProperties":
            props = e.schema.get("properties", {})
            patterns = e.schema.get("patternProperties", {})
            out += [("properties", at, None) for key in e.instance
                    if key not in props and not any(re.search(p, key) for p in patterns)]
        elif e.validator in ("anyOf", "oneOf") and e.context:
            # Every alternative failed: the context holds what each found.
            branches = [[] for _ in e.validator_value]
            for sub in e.context:
                branches[sub.relative_schema_path[0]].append(sub)
            out.append((CODES[e.validator], at, [violations(b) for b in branches]))
        else:
            out.append((CODES[e.validator], at, None))
    # jsonschema yields one error per missing name; each was expanded above to all of them.
    unique = []
    for item in out:
        if item[0] != "required" or item not in unique:
            unique.append(item)
    return sorted(canonical(*item) for item in unique)


def canonical(code, path, states):
    """"code path", and for alternatives " [{...}; {...}]" with each one's findings, sorted."""
    if states is None:
        return f"{code} {path}"
    return f"{code} {path} [" + "; ".join("{" + ", ".join(state) + "}" for state in states) + "]"


SCHEMA_MAPS = ("properties", "patternProperties", "definitions", "$defs", "dependencies")
SCHEMA_LISTS = ("items", "allOf", "anyOf", "oneOf")
SCHEMA_ONES = ("items", "contains", "propertyNames", "not", "if", "then", "else")


def false_as_not(schema):
    """jsonschema reports a `false` subschema without the step that led to it (its
    descend() returns before adding the path), so the reference states `false` as
    its equivalent {"not": {}}; additionalProperties and additionalItems keep
    theirs, which jsonschema reports apart and with their paths."""
    if schema is False:
        return {"not": {}}
    if not isinstance(schema, dict):
        return schema
    out = dict(schema)
    for key in SCHEMA_MAPS:
        if isinstance(out.get(key), dict):
            out[key] = {k: false_as_not(v) if not isinstance(v, list) else v for k, v in out[key].items()}
    for key in SCHEMA_LISTS:
        if isinstance(out.get(key), list):
            out[key] = [false_as_not(v) for v in out[key]]
    for key in SCHEMA_ONES + ("additionalProperties", "additionalItems"):
        if isinstance(out.get(key), dict) or (key in SCHEMA_ONES and out.get(key) is False):
            out[key] = false_as_not(out[key])
    return out


def judge(validator, doc):
    try:
        return False, violations(validator.iter_errors(doc))
    except Unresolvable:
        return True, []


def main():
    out_path = pathlib.Path(sys.argv[1])
    rng = random.Random(16)
    lines = []
    seeds = json.loads((pathlib.Path(__file__).parents[2] / "fixtures/serial/json_schema/seeds.json").read_text())
    for named in map(pathlib.Path, sys.argv[2:]):
        for schema_file in sorted(named.glob("*.schema.json")) if named.is_dir() else [named]:
            schema = json.loads(schema_file.read_text())
            Draft7Validator.check_schema(schema)
            validator = Draft7Validator(false_as_not(schema), format_checker=FORMATS)
            maker = Instances(schema, validator, rng)
            docs = list(seeds.get(schema_file.name, []))
            docs += [maker.make(schema) for _ in range(150)]
            conforming = [d for d in docs if judge(validator, d) == (False, [])] or docs
            for _ in range(1200):
                doc = rng.choice(conforming if rng.random() < 0.8 else docs)
                for _ in range(rng.randint(1, 2)):
                    doc = mutate(doc, rng)
                docs.append(doc)
            for doc in docs:
                missing, errors = judge(validator, doc)
                lines.append(json.dumps({"schema": str(schema_file), "document": doc, "missing": missing,
                                         "errors": errors}, ensure_ascii=True))
    out_path.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
