"""C++ source as the checks read it: comments and the insides of string and
character literals blanked out, line breaks kept, so that a name in a comment
or a text is no include or call and every line keeps its number."""

import re

# A raw string's delimiter, then anything up to its closing; a comment; an
# ordinary literal.
TOKEN = re.compile(r'R"([^(\s]{0,16})\((?:.|\n)*?\)\1"'
                   r'|//[^\n]*'
                   r'|/\*(?:.|\n)*?\*/'
                   r'|"(?:\\.|[^"\\\n])*"'
                   r"|'(?:\\.|[^'\\\n])*'")


def blanked(text):
    """`text` with comments and literals' contents made blanks; an #include's
    quoted name is kept, as the include checks read it."""
    def blank(match):
        token = match.group(0)
        if token.startswith('"'):
            start = text.rfind("\n", 0, match.start()) + 1
            if re.match(r'\s*#\s*include\s*$', text[start:match.start()]):
                return token
            return '"' + re.sub(r"[^\n]", " ", token[1:-1]) + '"'
        if token.startswith("'"):
            return "' '"
        return re.sub(r"[^\n]", " ", token)
    return TOKEN.sub(blank, text)


def read_source(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return blanked(f.read())
