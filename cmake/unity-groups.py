#!/usr/bin/env python3
"""Splits the sources of one target into unity-build groups of at most N files, so that no two
files of a group define the same file-local name (helpers in an anonymous namespace, static
functions, namespace-scope constants, classes, macros): one compiler run per group.

    unity-groups.py <N> <source> ...   prints "<group>\t<source>" for every source

The names are found by a light scan of the text, not by a compiler: it may keep apart files
that would have compiled together, which costs only time."""
import re
import sys

KEYWORDS = set("""if for while switch return sizeof alignof decltype static_cast const_cast
    reinterpret_cast dynamic_cast catch operator new delete noexcept requires throw
    TEST TEST_F TEST_P TYPED_TEST TYPED_TEST_P INSTANTIATE_TEST_SUITE_P Q_OBJECT""".split())


def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'R"([^(\s]*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return re.sub(r'^[ \t]*#[^\n]*(\\\n[^\n]*)*', '', text, flags=re.M)


def statements(body):
    """The declarations at the outer level of body: text up to each '{' or ';'."""
    depth, current, found = 0, [], []
    for c in body:
        if c == '{':
            if depth == 0:
                found.append(''.join(current))
                current = []
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                current = []
        elif c == ';' and depth == 0:
            found.append(''.join(current))
            current = []
        elif depth == 0:
            current.append(c)
    return found


def declared_name(statement):
    s = ' '.join(statement.split())
    s = re.sub(r'^template\s*<[^{;]*?>\s*(?=[A-Za-z_])', '', s)
    m = re.match(r'^(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)', s)
    if m:
        return m.group(1)
    m = re.match(r'^using\s+(\w+)\s*=', s)
    if m:
        return m.group(1)
    if re.match(r'^(using|namespace|extern|friend|typedef)\b', s):
        return None
    equals = s.find('=')
    m = re.search(r'([A-Za-z_]\w*)\s*\(', s)
    if m and (equals < 0 or m.start() < equals):
        if m.group(1) in KEYWORDS or s[:m.start(1)].rstrip().endswith('::'):
            return None
        return m.group(1)
    m = re.match(r'^[\w:<>,\s\*&]*?\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|$)', s)
    if m and m.group(1) not in KEYWORDS:
        return m.group(1)
    return None


def local_names(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read()
    text = strip(raw)
    names = set()
    for m in re.finditer(r'\bnamespace\s*\{', text):
        start = end = m.end()
        depth = 1
        while end < len(text) and depth:
            depth += {'{': 1, '}': -1}.get(text[end], 0)
            end += 1
        for statement in statements(text[start:end - 1]):
            name = declared_name(statement)
            if name:
                names.add(name)
    # Internal names outside anonymous namespaces: static functions and variables, namespace-
    # scope constants, and classes defined at the start of a line.
    for m in re.finditer(r'^(?:static|(?:inline\s+)?constexpr|const)\s+[^;{(=]*?\b(\w+)\s*[\(=\[{;]',
                         text, flags=re.M):
        names.add(m.group(1))
    for m in re.finditer(r'^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]',
                         text, flags=re.M):
        names.add(m.group(1))
    for m in re.finditer(r'^\s*#\s*define\s+(\w+)', raw, flags=re.M):
        names.add('#' + m.group(1))
    return names


def main():
    size = max(1, int(sys.argv[1]))
    groups = []  # [files, names]
    for path in sorted(sys.argv[2:]):
        names = local_names(path)
        for group in groups:
            if len(group[0]) < size and not (group[1] & names):
                break
        else:
            group = [[], set()]
            groups.append(group)
        group[0].append(path)
        group[1] |= names
    for index, (files, _) in enumerate(groups):
        for path in files:
            print(f'{index}\t{path}')


if __name__ == '__main__':
    main()
