#!/usr/bin/env python3
"""Checks the template schema that `vantrel schema` prints with a standard JSON Schema validator.

The schema must be a valid draft 2020-12 schema, use no keyword outside the standard vocabularies
(strict validators refuse unknown keywords), accept every sample template and refuse a set of
broken ones.

    check_schema.py VANTREL TEMPLATE_DIR...
"""
import copy
import json
import pathlib
import subprocess
import sys

import jsonschema

# Every keyword of the draft 2020-12 vocabularies: core, applicator, unevaluated, validation,
# meta-data, format annotation and content.
KEYWORDS = {
    "$schema", "$id", "$ref", "$anchor", "$dynamicRef", "$dynamicAnchor", "$vocabulary", "$comment", "$defs",
    "prefixItems", "items", "contains", "additionalProperties", "properties", "patternProperties",
    "dependentSchemas", "propertyNames", "if", "then", "else", "allOf", "anyOf", "oneOf", "not",
    "unevaluatedItems", "unevaluatedProperties",
    "type", "const", "enum", "multipleOf", "maximum", "exclusiveMaximum", "minimum", "exclusiveMinimum",
    "maxLength", "minLength", "pattern", "maxItems", "minItems", "uniqueItems", "maxContains", "minContains",
    "maxProperties", "minProperties", "required", "dependentRequired",
    "title", "description", "default", "deprecated", "readOnly", "writeOnly", "examples",
    "format", "contentEncoding", "contentMediaType", "contentSchema",
}
# Keywords whose value is a schema, a list of schemas, or a map of names to schemas.
ONE = {"items", "contains", "additionalProperties", "propertyNames", "if", "then", "else", "not",
       "unevaluatedItems", "unevaluatedProperties", "contentSchema"}
MANY = {"prefixItems", "allOf", "anyOf", "oneOf"}
NAMED = {"properties", "patternProperties", "dependentSchemas", "$defs"}


def unknown_keywords(schema, path="#"):
    """The paths of keywords outside the standard vocabularies, walking every subschema."""
    if isinstance(schema, bool):
        return []
    if not isinstance(schema, dict):
        return [path + ": not a schema"]
    found = [f"{path}/{k}" for k in schema if k not in KEYWORDS]
    for k, v in schema.items():
        if k in ONE:
            found += unknown_keywords(v, f"{path}/{k}")
        elif k in MANY:
            for i, s in enumerate(v):
                found += unknown_keywords(s, f"{path}/{k}/{i}")
        elif k in NAMED:
            for name, s in v.items():
                found += unknown_keywords(s, f"{path}/{k}/{name}")
    return found


def tiny(components=None, **object_members):
    root = {"name": "Root"}
    root.update(object_members)
    if components is not None:
        root["components"] = components
    return {"roots": [root]}


# (what is wrong, template): each must be refused.
BROKEN = [
    ("no roots", {}),
    ("an unknown top-level member", {"roots": [{"name": "A"}], "version": 2}),
    ("an object without a name", {"roots": [{"id": "a"}]}),
    ("a layer out of range", tiny(layer=40)),
    ("active given as text", tiny(active="yes")),
    ("a misspelt object member", tiny(childs=[])),
    ("an unknown component type", tiny([{"type": "Spiner"}])),
    ("a component without a type", tiny([{"fields": {}}])),
    ("a misspelt field", tiny([{"type": "AudioSource", "fields": {"volumne": 0.5}}])),
    ("a number given as text", tiny([{"type": "AudioSource", "fields": {"volume": "loud"}}])),
    ("an unknown enum name", tiny([{"type": "Canvas", "fields": {"renderMode": "World"}}])),
    ("a colour that is no colour", tiny([{"type": "Camera", "fields": {"backgroundColor": "#12"}}])),
    ("a vector of the wrong length", tiny(transform={"localPosition": [0, 0]})),
    ("a reference with another member", tiny([{"type": "Camera", "fields": {"targetTexture": {"asset": "a", "x": 1}}}])),
    ("a reference that is a bare string", tiny([{"type": "Camera", "fields": {"targetTexture": "fx/a.rt.json"}}])),
    ("a broken child", tiny(children=[{"name": "C", "components": [{"type": "Image", "fields": {"colour": "#FFFFFF"}}]}])),
]


def main():
    vantrel, *template_dirs = sys.argv[1:]
    schema = json.loads(subprocess.run([vantrel, "schema"], check=True, capture_output=True, text=True).stdout)
    failures = []

    validator_class = jsonschema.validators.validator_for(schema)
    if validator_class is not jsonschema.Draft202012Validator:
        failures.append(f"the schema names {schema.get('$schema')}, not draft 2020-12")
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as e:
        failures.append(f"not a valid schema: {e.message} at {'/'.join(map(str, e.path))}")
    failures += [f"unknown keyword {p}" for p in unknown_keywords(schema)]
    validator = validator_class(schema)

    samples = sorted(p for d in template_dirs for p in pathlib.Path(d).rglob("*.tmpl.json"))
    if not samples:
        failures.append(f"no templates under {template_dirs}")
    for path in samples:
        errors = list(validator.iter_errors(json.loads(path.read_text())))
        for e in errors[:3]:
            failures.append(f"{path}: refused: {e.message} at /{'/'.join(map(str, e.absolute_path))}")

    # A sample with one field broken must be refused too (the schema checks nested fields).
    if samples:
        broken_sample = copy.deepcopy(json.loads(samples[0].read_text()))
        broken_sample["roots"][0]["layer"] = "front"
        BROKEN.append((f"{samples[0].name} with its root's layer as text", broken_sample))
    for what, template in BROKEN:
        if validator.is_valid(template):
            failures.append(f"accepted {what}: {json.dumps(template)}")

    for f in failures:
        print("check_schema: " + f)
    print(f"check_schema: {len(samples)} sample templates, {len(BROKEN)} broken ones, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
