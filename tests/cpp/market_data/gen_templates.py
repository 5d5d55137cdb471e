"""Renders the queries' SQL templates (the .sql files the library compiles in) and a set
of generated templates with Python's jinja2, the reference for our template engine, and
writes one JSON line per case: the template, its context, the escaping and the expected
text (or the error).

Usage: gen_templates.py OUTPUT QUERIES_DIR
"""
import json
import os
import random
import re
import sys

import jinja2
from markupsafe import Markup

HOSTILE = ["x' OR '1'='1", "\\'; DROP TABLE t; --", "back\\slash", 'say "hi"', "tab\there", "new\nline"]
ADDRESS = "0x" + "ab" * 20


class Thrown(Exception):
    pass


def throw(message=None):
    raise Thrown(message)


def match_address_list(value, *args, **kwargs):
    if not isinstance(value, list):
        raise jinja2.TemplateRuntimeError("incorrect value")
    quoted = []
    for element in value:
        if not isinstance(element, str):
            continue
        digits = element
        while digits.startswith("0x"):
            digits = digits[2:]
        if not re.fullmatch(r"[0-9a-fA-F]{40}", digits):
            raise jinja2.TemplateRuntimeError("not an address")
        quoted.append("'0x" + digits + "'")
    if not quoted:
        raise jinja2.TemplateRuntimeError("Empty address list not supported by SQL")
    return Markup("= " + quoted[0] if len(quoted) == 1 else "in (" + ",".join(quoted) + ")")


def escaper(escaping):
    def finalize(value):
        if isinstance(value, Markup) or value is None or isinstance(value, (bool, int, float)):
            return value
        text = str(value)
        if "\0" in text:
            raise jinja2.TemplateRuntimeError("NUL")
        if escaping == "none":
            return text
        text = text.replace("'", "''")
        if escaping == "mysql":
            text = text.replace("\\", "\\\\")
        return text

    return finalize


ENVIRONMENTS = {}
for name in ("none", "postgres", "mysql"):
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True, finalize=escaper(name),
                             autoescape=False)
    env.filters["match_address_list"] = match_address_list
    env.globals["throw"] = throw
    ENVIRONMENTS[name] = env


def render(template, context, escaping):
    case = {"template": template, "context": context, "escaping": escaping}
    try:
        case["expected"] = ENVIRONMENTS[escaping].from_string(template).render(**context)
    except Thrown as e:
        case["expected"] = None
        case["message"] = str(e)
    except (jinja2.TemplateError, TypeError) as e:
        case["expected"] = None
    return case


def query_templates(folder):
    """The .sql files under `folder`, in the order of their paths."""
    paths = [os.path.join(root, f) for root, _, files in os.walk(folder) for f in files if f.endswith(".sql")]
    return sorted(paths)


# ---- the queries' templates, with every optional variable present or absent
def query_cases(folder):
    rng = random.Random(7)
    cases = []
    for path in query_templates(folder):
        template = open(path, encoding="utf-8").read()
        optional = set(re.findall(r"(\w+) is defined", template))
        names = sorted(optional | set(re.findall(r"{{ *(\w+) *}}", template)) - {"throw"})
        for provider in ("community", "celerdata", "", "other"):
            for trial in range(6):
                context = {"database": "eth", "db_version": {"provider": provider, "id": "3.2"}}
                for n in names:
                    if n in context or (n in optional and rng.random() < 0.4):
                        continue
                    if n in ("function_selection", "markets"):
                        context[n] = ["3C8A7D8D", rng.choice(HOSTILE)]
                    elif n in ("limit", "offset", "begin_block_number", "end_block_number", "block_number"):
                        context[n] = rng.choice([0, 17, 12345678])
                    else:
                        context[n] = rng.choice(HOSTILE + ["2024-01-01 00:00:00", ADDRESS[2:]])
                for escaping in ("none", "postgres", "mysql"):
                    cases.append(render(template, context, escaping))
    return cases


# ---- generated templates over the whole syntax
NAMES = ["a", "b", "s", "n", "items", "d", "flag", "missing"]


def gen_value(rng, depth=0):
    kind = rng.randrange(8 if depth < 2 else 5)
    if kind == 0:
        return rng.choice(HOSTILE + ["", "plain", "0", "None"])
    if kind == 1:
        return rng.choice([0, 1, -3, 42, 2**64, -(2**63)])
    if kind == 2:
        return rng.choice([0.0, 1.0, 0.1, 2.5, 1e16, 1.5e-7, -0.5, 123456.789])
    if kind == 3:
        return rng.choice([True, False])
    if kind == 4:
        return None
    if kind in (5, 6):
        return [gen_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {k: gen_value(rng, depth + 1) for k in rng.sample(["x", "y", "provider", "it's"], rng.randrange(4))}


def gen_context(rng):
    context = {}
    for n in NAMES:
        if n != "missing" and rng.random() < 0.93:
            context[n] = gen_value(rng)
    if rng.random() < 0.5:
        context["items"] = [gen_value(rng, 2) for _ in range(rng.randrange(4))]
    if rng.random() < 0.3:
        context["addrs"] = rng.choice([[ADDRESS], [ADDRESS, "0x0x" + "CD" * 20, 5], [], ["0xab"], ADDRESS])
    return context


def gen_atom(rng):
    r = rng.randrange(9)
    if r < 4:
        return rng.choice(NAMES[:-1])
    if r == 4:
        return rng.choice(["d.x", "d.provider", "d.y", "loop.last" if False else "d['x']"])
    if r == 5:
        return rng.choice(['"celerdata"', "'it''s'"[:0] + "'lit'", '"q\\"uote"', "'a\\'b'"])
    if r == 6:
        return rng.choice(["0", "1", "42", "2.5", "true", "False", "none", "None"])
    if r == 7:
        return rng.choice(NAMES) + rng.choice([" is defined", " is not defined"])
    return "(" + gen_expr(rng, 2) + ")"


def gen_expr(rng, depth=0):
    if depth > 2:
        return gen_atom(rng)
    r = rng.randrange(7)
    if r == 0:
        return "not " + gen_expr(rng, depth + 1)
    if r == 1:
        return gen_expr(rng, depth + 1) + rng.choice([" and ", " or "]) + gen_expr(rng, depth + 1)
    if r == 2:
        return gen_atom(rng) + rng.choice([" == ", " != "]) + gen_atom(rng)
    return gen_atom(rng)


def gen_text(rng):
    return rng.choice(["", " ", "\n", "  \n\t", "select ", "x = '", "'", " and\n", "{ x }", "} ", "a{b"])


def gen_dash(rng):
    return "-" if rng.random() < 0.3 else ""


def gen_body(rng, depth, in_loop):
    parts = []
    for _ in range(rng.randrange(1, 5)):
        r = rng.randrange(10)
        parts.append(gen_text(rng))
        if r < 3:
            parts.append("{{%s %s %s}}" % (gen_dash(rng), gen_expr(rng), gen_dash(rng)))
        elif r == 3 and depth < 3:
            parts.append("{%%%s if %s %s%%}" % (gen_dash(rng), gen_expr(rng), gen_dash(rng)))
            parts.append(gen_body(rng, depth + 1, in_loop))
            for _ in range(rng.randrange(3)):
                parts.append("{%%%s elif %s %s%%}" % (gen_dash(rng), gen_expr(rng), gen_dash(rng)))
                parts.append(gen_body(rng, depth + 1, in_loop))
            if rng.random() < 0.5:
                parts.append("{%% else %s%%}" % gen_dash(rng))
                parts.append(gen_body(rng, depth + 1, in_loop))
            parts.append("{%%%s endif %%}" % gen_dash(rng))
        elif r == 4 and depth < 3:
            parts.append("{%% for v in %s %%}" % rng.choice(["items", "items", "s", "d", "n"]))
            parts.append("'{{ v }}'{% if not loop.last %}, {% endif %}")
            parts.append(gen_body(rng, depth + 1, True))
            parts.append("{%- endfor %}")
        elif r == 5:
            parts.append("{%% set %s = %s %%}" % (rng.choice(["a", "t", "n"]), gen_expr(rng)))
        elif r == 6:
            parts.append("{# a comment {{ x }} #}" if rng.random() < 0.5 else "{#- trimmed -#}")
        elif r == 7:
            parts.append("{{ addrs | match_address_list }}")
        elif r == 8 and rng.random() < 0.2:
            parts.append('{{ throw(message="stopped here") }}')
        elif r == 9 and in_loop:
            parts.append("{{ loop.last }}")
    return "".join(parts)


def generated_cases():
    rng = random.Random(19)
    cases = []
    for _ in range(400):
        template = gen_body(rng, 0, False) + rng.choice(["", "\n"])
        for _ in range(3):
            cases.append(render(template, gen_context(rng), rng.choice(["none", "postgres", "mysql"])))
    return cases


def main():
    output, queries = sys.argv[1], sys.argv[2]
    cases = query_cases(queries) + generated_cases()
    with open(output, "w", encoding="utf-8") as out:
        for case in cases:
            out.write(json.dumps(case) + "\n")


if __name__ == "__main__":
    main()
