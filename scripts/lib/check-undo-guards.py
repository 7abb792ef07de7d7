#!/usr/bin/env python3
"""Fails on a `catch (...)` whose body puts something back and then rethrows: that undo belongs in a
guard (TSqlTransaction, TOBTransactionScope, TOBUseGuard, TOBUseList, TUndoOnFailure), which also runs
when the scope is left some other way; so does one that undoes and then tells the exception again as
another. A handler that only traces and rethrows, or rethrows only under a condition, is left alone."""
import re
import subprocess
import sys

TRACE = re.compile(r"^(TraceException|TraceFailedCommand|Trace)\s*\(")


def strip_comments_and_strings(text):
    # Keeps the line count: comments and string literals become blanks.
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    pattern = r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
    return re.sub(pattern, blank, text, flags=re.S)


def block_body(text, open_brace):
    depth = 0
    for index in range(open_brace, len(text)):
        if text[index] == "{":
            depth += 1
        elif text[index] == "}":
            depth -= 1
            if depth == 0:
                return text[open_brace + 1 : index]
    return None


def top_level_statements(body):
    statements, depth, start = [], 0, 0
    for index, char in enumerate(body):
        if char in "({":
            depth += 1
        elif char in ")}":
            depth -= 1
            if char == "}" and depth == 0:
                statements.append(body[start : index + 1].strip())
                start = index + 1
        elif char == ";" and depth == 0:
            statements.append(body[start:index].strip())
            start = index + 1
    return [s for s in statements if s]


def findings(path, text):
    code = strip_comments_and_strings(text)
    for match in re.finditer(r"catch\s*\(\s*\.\.\.\s*\)\s*\{", code):
        body = block_body(code, match.end() - 1)
        if body is None:
            continue
        statements = top_level_statements(body)
        # A rethrow is a plain "throw" or one that is caught again to be told as another exception:
        # "try { throw; } catch (const E& e) { ... }".
        retold = (i for i, s in enumerate(statements) if re.fullmatch(r"try\s*\{\s*throw\s*;\s*\}", s))
        rethrow = next(retold, None)
        if rethrow is None or not all(s.startswith("catch") for s in statements[rethrow + 1 :]):
            rethrow = len(statements) - 1 if statements and statements[-1] == "throw" else None
        if rethrow is None or rethrow == 0:
            continue
        if all(TRACE.match(re.sub(r"^if\s*\([^;]*?\)\s*", "", s)) for s in statements[:rethrow]):
            continue
        yield code.count("\n", 0, match.start()) + 1


def main():
    files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], text=True).split()
    found = 0
    for path in files:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        for line in findings(path, text):
            print(f"{path}:{line}: catch (...) that undoes and rethrows: use a guard")
            found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
