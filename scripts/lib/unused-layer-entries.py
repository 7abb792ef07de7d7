#!/usr/bin/env python3
"""Lists what a layer may use but no file of it includes, and fails when there is any: a USES entry of
a core layer (src/core/CMakeLists.txt) whose headers no file of the layer includes and without which
every include of the layer is still allowed, and an
ALLOWED entry of the driver folders (src/link/*), the web service and the controller service that no
include of their files matches. The include check in the build (cmake/CheckLayerIncludes.cmake) keeps
the includes inside the lists; this keeps the lists down to the includes, so a list says what its
folder stands on. Includes are resolved as that check resolves them."""
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(ROOT, "src")
TREE_FOLDERS = {"core", "rtl", "hwapi", "link", "service", "web", "tools", "desk"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*["<]([^">]+)[">]', re.M)


def strip_comments(cmake):
    return re.sub(r"#[^\n]*", "", cmake)


def calls(cmake, name):
    """The argument lists of every call of the CMake command `name` (no nested parentheses)."""
    return [args.split() for args in re.findall(name + r"\(([^()]*)\)", strip_comments(cmake))]


def keyword_lists(args, keywords):
    lists, current = {}, None
    for arg in args:
        if arg in keywords:
            current = lists.setdefault(arg, [])
        elif current is not None:
            current.append(arg)
    return lists


def resolve(path, header):
    """The header's path under src/, or None when it is not one of the tree's."""
    beside = os.path.join(os.path.dirname(path), header)
    if os.path.exists(beside):
        rel = os.path.relpath(os.path.abspath(beside), SRC)
        if rel.startswith("../"):
            return None
    else:
        rel = header
    return rel if rel.split("/")[0] in TREE_FOLDERS and "/" in rel else None


def includes(files):
    found = set()
    for path in files:
        with open(path, encoding="utf-8") as source:
            for header in INCLUDE.findall(source.read()):
                rel = resolve(path, header)
                if rel:
                    found.add(rel)
    return found


def matches(entry, path):
    if entry.endswith("/**"):
        return path.startswith(entry[:-2])
    if entry.endswith("/"):
        return path.startswith(entry) and "/" not in path[len(entry) :]
    return path == entry


def allowed_by(entries, path):
    return any(matches(entry, path) for entry in entries)


def folder_files(folder):
    return sorted(glob.glob(os.path.join(folder, "*.cpp")) + glob.glob(os.path.join(folder, "*.h")))


def core_layers():
    """Every core layer as the build declares it: its files, what it provides, what it uses."""
    with open(os.path.join(SRC, "core", "CMakeLists.txt"), encoding="utf-8") as lists:
        text = lists.read()
    layers = {}
    for args in calls(text, "kord_layer"):
        name = args[0]
        lists = keyword_lists(args[1:], {"DIR", "FILES", "USES", "LIBS"})
        folder = lists["DIR"][0]
        base = os.path.join(SRC, "core", folder)
        if "FILES" in lists:
            candidates = [p for f in lists["FILES"] for p in (f"{base}/{f}.cpp", f"{base}/{f}.h")]
            files = [p for p in candidates if os.path.exists(p)]
            provides = [f"core/{folder}/{f}.h" for f in lists["FILES"]]
        else:
            files = folder_files(base)
            provides = [f"core/{folder}/"]
        uses = lists.get("USES", [])
        allowed = ["rtl/"] + provides
        for use in uses:
            allowed += layers[use]["allowed"]
        allowed = list(dict.fromkeys(allowed))
        layers[name] = {"files": files, "provides": provides, "uses": uses, "allowed": allowed}
    return layers


def unused_uses(layers):
    found = []
    for name, layer in layers.items():
        needed = includes(layer["files"])
        for use in layer["uses"]:
            others = ["rtl/"] + layer["provides"]
            for other in layer["uses"]:
                if other != use:
                    others += layers[other]["allowed"]
            included = any(allowed_by(layers[use]["provides"], path) for path in needed)
            if not included and all(allowed_by(others, path) for path in needed):
                found.append(f"{name} USES {use}: no file of it includes the layer's headers")
    return found


def expand(tokens, variables):
    """ALLOWED tokens as (label, entries): a variable, which holds a core layer's list, stays one group."""
    groups = []
    for token in tokens:
        variable = re.fullmatch(r"\$\{(\w+)\}", token)
        groups.append((token, variables[variable.group(1)] if variable else [token]))
    return groups


def checked_folders(layers):
    """(name, files, ALLOWED groups) of the driver folders, the web service and the controller service."""
    checks = []
    for lists_path in sorted(glob.glob(os.path.join(SRC, "link", "*", "CMakeLists.txt"))):
        with open(lists_path, encoding="utf-8") as lists:
            for args in calls(lists.read(), "kord_link_part"):
                allowed = keyword_lists(args[1:], {"LIBS", "ALLOWED"})["ALLOWED"]
                files = folder_files(os.path.dirname(lists_path))
                checks.append((args[0], files, expand(allowed, {})))
    for folder in ("web", "service"):
        with open(os.path.join(SRC, folder, "CMakeLists.txt"), encoding="utf-8") as lists:
            text = lists.read()
        # A variable filled from a core layer's list: get_property(<var> ... KORD_LAYER_ALLOWED_<layer>).
        variables = {args[0]: layers[args[-1].removeprefix("KORD_LAYER_ALLOWED_")]["allowed"]
                     for args in calls(text, "get_property") if args[-1].startswith("KORD_LAYER_ALLOWED_")}
        # A check names its files one by one (${CMAKE_CURRENT_SOURCE_DIR}/<file>) or through a variable,
        # which stands for the folder's other files.
        folder_checks, named = [], set()
        for args in calls(text, "kord_check_includes"):
            lists = keyword_lists(args[1:], {"FILES", "ALLOWED"})
            files = [os.path.join(SRC, folder, f.split("/", 1)[1]) for f in lists["FILES"]
                     if f.startswith("${CMAKE_CURRENT_SOURCE_DIR}/")]
            named.update(files)
            folder_checks.append((args[0], files, lists["ALLOWED"]))
        for name, files, allowed in folder_checks:
            files = files or [p for p in folder_files(os.path.join(SRC, folder)) if p not in named]
            checks.append((name, files, expand(allowed, variables)))
    return checks


def unused_entries(checks):
    found = []
    for name, files, groups in checks:
        needed = includes(files)
        for label, entries in groups:
            # Every layer may use the runtime services, as every core layer does.
            if label == "rtl/":
                continue
            if not any(allowed_by(entries, path) for path in needed):
                found.append(f"{name} ALLOWED {label}: no file of it includes a header it covers")
    return found


def main():
    layers = core_layers()
    found = unused_uses(layers) + unused_entries(checked_folders(layers))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
