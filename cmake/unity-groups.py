#!/usr/bin/env python3
"""Splits the sources of one target into unity-build groups of at most N files, so that no two
files of a group bring the same name with different meanings: one compiler run per group.

    unity-groups.py <N> <include root> <source> ...   prints "<group>\t<source>" per source

A file's names are its file-local ones (anonymous-namespace helpers, statics, namespace-scope
constants and classes, macros), the names its using-declarations bring in, and the
namespace-scope names of the project headers it includes, directly or not. Two files clash
when one name stands for different things in them (a helper here, a header's function or
class there; classes of the same name in two headers). The names are found by a light scan of
the text, not by a compiler: it may keep apart files that would have compiled together, which
costs only time."""
import os
import re
import sys

KEYWORDS = set("""if for while switch return sizeof alignof decltype static_cast const_cast
    reinterpret_cast dynamic_cast catch operator new delete noexcept requires throw
    static_assert alignas TEST TEST_F TEST_P TYPED_TEST TYPED_TEST_P
    INSTANTIATE_TEST_SUITE_P Q_OBJECT Q_DECLARE_METATYPE""".split())


def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'R"([^(\s]*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return re.sub(r'^[ \t]*#[^\n]*(\\\n[^\n]*)*', '', text, flags=re.M)


def scope_statements(text, anonymous=False):
    """(inside an anonymous namespace, declaration) for each declaration at namespace scope:
    the text up to its '{' or ';'; namespace bodies are entered."""
    depth, current, start, head = 0, [], 0, ''
    for i, c in enumerate(text):
        if c == '{':
            if depth == 0:
                head = ''.join(current)
                current = []
                start = i + 1
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                body = text[start:i]
                m = re.match(r'^\s*(?:inline\s+)?namespace\s*([\w:]*)\s*$', head)
                if m:
                    yield from scope_statements(body, anonymous or not m.group(1))
                else:
                    yield anonymous, head + '{'
                current = []
        elif c == ';' and depth == 0:
            yield anonymous, ''.join(current) + ';'
            current = []
        elif depth == 0:
            current.append(c)


# Meanings of a name: "L:<file>" a file-local definition, "H:<header>" a class, enumeration or
# variable of a header, "A:<type>" an alias of a header. ANY is a function of a header or a name
# brought in by a using-declaration: it agrees with everything but file-local names (functions
# of one name in different headers are overloads or live in different namespaces).
ANY = '*'


def is_function(statement):
    s = ' '.join(statement.split()).rstrip('{;')
    s = re.sub(r'^template\s*<[^{;]*?>\s*(?=[A-Za-z_])', '', s)
    if re.match(r'^(struct|class|union|enum|using)\b', s):
        return False
    equals = s.find('=')
    paren = s.find('(')
    return paren >= 0 and (equals < 0 or paren < equals)


def declared_name(statement, definitions_only):
    """The name a declaration (ending in '{' or ';') declares; with definitions_only, a class
    that is only declared (class A;) declares none."""
    forward = statement.rstrip().endswith(';')
    s = ' '.join(statement.split()).rstrip('{;').rstrip()
    s = re.sub(r'^template\s*<[^{;]*?>\s*(?=[A-Za-z_])', '', s)
    s = re.sub(r'^(?:\[\[[^\]]*\]\]\s*)+', '', s)
    m = re.match(r'^(struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(.*)$', s)
    if m:
        if definitions_only and forward and not m.group(3).strip():
            return None
        return m.group(2)
    m = re.match(r'^using\s+(\w+)\s*=', s)
    if m:
        return m.group(1)
    if re.match(r'^(using|namespace|extern\s+"|friend|typedef|public|private|protected)\b', s):
        return None
    equals = s.find('=')
    m = re.search(r'([A-Za-z_]\w*)\s*\(', s)
    if m and (equals < 0 or m.start() < equals):
        if m.group(1) in KEYWORDS or s[:m.start(1)].rstrip().endswith('::'):
            return None
        if not s[:m.start(1)].strip():  # a macro call, not a declaration
            return None
        return m.group(1)
    m = re.match(r'^[\w:<>,\s\*&]*?\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|$)', s)
    if m and m.group(1) not in KEYWORDS and len(s.split()) > 1:
        return m.group(1)
    return None


GL_HEADER = re.compile(r'^\s*#\s*include\s*<GL/(?:glew|gl|glext)\.h>', re.M)


class Scanner:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        self.header_names = {}
        self.includes = {}

    def text(self, path):
        if path not in self.texts:
            with open(path, encoding='utf-8', errors='replace') as f:
                raw = f.read()
            self.texts[path] = (raw, strip(raw))
        return self.texts[path]

    def direct_includes(self, path):
        if path not in self.includes:
            found = []
            for name in re.findall(r'^\s*#\s*include\s*"([^"]+)"', self.text(path)[0], flags=re.M):
                for base in (os.path.dirname(path), self.root):
                    candidate = os.path.normpath(os.path.join(base, name))
                    if os.path.isfile(candidate):
                        found.append(candidate)
                        break
            self.includes[path] = found
        return self.includes[path]

    def all_includes(self, path):
        seen, todo = set(), list(self.direct_includes(path))
        while todo:
            header = todo.pop()
            if header not in seen:
                seen.add(header)
                todo.extend(self.direct_includes(header))
        return seen

    def names_of_header(self, header):
        """{name: meaning} of the namespace-scope declarations of a header."""
        if header not in self.header_names:
            names = {}
            for _, statement in scope_statements(self.text(header)[1]):
                name = declared_name(statement, definitions_only=True)
                if not name:
                    continue
                alias = re.match(r'^\s*using\s+\w+\s*=\s*(.*?)\s*;$', ' '.join(statement.split()))
                if alias:
                    names[name] = 'A:' + re.sub(r'\s+', '', alias.group(1)).lstrip(':')
                elif is_function(statement):
                    names[name] = ANY
                else:
                    names[name] = 'H:' + header
            # A namespace means the same in every header that opens it.
            for m in re.finditer(r'\bnamespace\s+((?:\w+::)*\w+)\s*\{', self.text(header)[1]):
                for part in m.group(1).split('::'):
                    names.setdefault(part, 'N:' + part)
            self.header_names[header] = names
        return self.header_names[header]

    def names(self, path):
        """{name: what it stands for} of one source."""
        raw, text = self.text(path)
        local = set()
        for anonymous, statement in scope_statements(text):
            if anonymous:
                name = declared_name(statement, definitions_only=False)
                if name:
                    local.add(name)
        for m in re.finditer(r'^(?:static\s+[^;{(=]*?\b(\w+)\s*[\(=\[{;]|'
                             r'(?:inline\s+)?const(?:expr)?\s+[^;{(=]*?\b(\w+)\s*[=\[{;])',
                             text, flags=re.M):
            local.add(m.group(1) or m.group(2))
        for m in re.finditer(r'^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]',
                             text, flags=re.M):
            local.add(m.group(1))
        # The enumerators of a plain enumeration land in the enclosing scope.
        for m in re.finditer(r'\benum(?!\s+(?:class|struct)\b)\s*(?:\w+\s*)?(?::[^{;]*)?\{([^}]*)\}', text):
            for enumerator in re.findall(r'(?:^|,)\s*([A-Za-z_]\w*)', m.group(1)):
                local.add(enumerator)
        for m in re.finditer(r'^\s*#\s*define\s+(\w+)', raw, flags=re.M):
            local.add('#' + m.group(1))
        meaning = {name: 'L:' + path for name in local}
        for header in sorted(self.all_includes(path)):
            for name, what in self.names_of_header(header).items():
                meaning.setdefault(name, what)
        for m in re.finditer(r'^\s*using\s+((?:\w+::)+(\w+))\s*;', text, flags=re.M):
            meaning.setdefault(m.group(2), ANY)
        return meaning


def differ(a, b):
    if a == b:
        return False
    if ANY in (a, b):
        return (a + b).startswith('L:') or (b + a).startswith('L:')
    return True


def clash(names, group):
    """Whether a file's names clash with those of a group ({name: set of meanings})."""
    return any(differ(meaning, other) for name, meaning in names.items()
               for other in group.get(name, ()))


def main():
    size = max(1, int(sys.argv[1]))
    scanner = Scanner(os.path.abspath(sys.argv[2]))
    groups = []  # [files, names]
    for path in sorted(sys.argv[3:]):
        # GLEW must come before any OpenGL header, which a neighbour may have included: such
        # files stay out of every group (CMake compiles them on their own).
        if GL_HEADER.search(scanner.text(os.path.abspath(path))[0]):
            continue
        names = scanner.names(os.path.abspath(path))
        for group in groups:
            if len(group[0]) < size and not clash(names, group[1]):
                break
        else:
            group = [[], {}]
            groups.append(group)
        group[0].append(path)
        for name, meaning in names.items():
            group[1].setdefault(name, set()).add(meaning)
    for index, (files, _) in enumerate(groups):
        for path in files:
            print(f'{index}\t{path}')


if __name__ == '__main__':
    main()
