"""The release's documents, made from the repository's own, so that the two
cannot drift apart: the same text, with what only a developer of deckgauge
needs left out, and with what a user of the zips types and opens instead.

In a page of docs/, a part between `<!-- repository -->` and
`<!-- /repository -->` stays out of the release, and the text of a
`<!-- release ... -->` comment goes into the release only. Then:

- command lines are written as a Windows user types them in the tools'
  folder: `./dev run deckhost run scenarios/x.json` becomes
  `deckhost.exe run scenarios\\x.json`, `./dev live` `deckhost.exe live`;
- a link to a file of the same zip stays (install.md is INSTALL.txt); a link
  to a file of the other zip says which zip holds it; any other link keeps
  its text only, and an image that is not shipped goes;
- "the module's zip" and "the tools' zip" become the zip's file name, or
  "this zip" in a page of that zip;
- a block fenced `sh` whose lines have all become Windows command lines is
  fenced `bat`, a comment after a command going on a `REM` line above it; a
  `sh` block that is still written for a POSIX shell is refused, as is one
  fenced for no shell that holds one, so that the release shows only what
  runs at the Windows command prompt or in PowerShell;
- what is left must name no repository file, `./dev` or build folder: a page
  that still does is refused, with its line, so that a new passage written
  for developers cannot slip into a zip.
"""
import re
import textwrap

# The repository's name of a page -> its name in a zip.
RELEASE_NAMES = {"install.md": "INSTALL.txt"}

_REPOSITORY_PART = re.compile(r"^[ \t]*<!-- repository -->\n.*?^[ \t]*<!-- /repository -->\n",
                              re.M | re.S)
_RELEASE_PART = re.compile(r"^[ \t]*<!-- release\n(.*?)^[ \t]*-->\n", re.M | re.S)
_LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
_COMMANDS = [
    (re.compile(r"\./dev run deckhost "), "deckhost.exe "),
    (re.compile(r"\./dev run navcalc "), "navcalc.exe "),
    (re.compile(r"\./dev live\b"), "deckhost.exe live"),
    (re.compile(r"^\$ navcalc ", re.M), "> navcalc.exe "),
    (re.compile(r"\./dev demo\b"), "deckhost.exe run scenarios/sortie.json --narrate"),
    (re.compile(r"build/linux-i686/libdeckgauge\.so"), "deckgauge.dll"),
]
_PROGRAM_LINE = re.compile(r"(?<![\w.])(deckhost|navcalc)\.exe\b[^`\n#]*")
_RELATIVE_PATH = re.compile(r"(?<![\w:/.])((?:\.\.|[\w*-][\w.*-]*)(?:/[\w.*-]+)+)")

# What a user of the zips has no use for: the repository's folders and files,
# its developer command and its build folders.
_REPOSITORY_WORDS = re.compile(
    r"\./dev\b|(?<![\w./-])(?:build|tests|tools|cmake|docs|module|gauges|events|navlib|"
    r"offset_client|resources|bench|platform|deckhost)/|README\.md|CMakeLists|\.cpp\b|"
    r"\bctest\b|linux-i686|qemu-i386")


_FENCED = re.compile(r"^([ \t]*)```sh\n(.*?)^\1```$", re.M | re.S)
# A line of the command prompt: one of the tools, a command of its own (fc,
# curl.exe, set), a REM line or a prompt's output.
_PROMPT_LINE = re.compile(r"(?:> )?(?:deckhost\.exe|navcalc\.exe|fc|curl\.exe|set|REM)\b")
_ZIP_PHRASE = re.compile(r"\b([Tt])he (module's|tools') zip\b")


class ReleaseError(Exception):
    pass


def _prompt_block(match, page):
    """A block fenced `sh` as the command prompt's: fenced `bat`, each
    command's trailing comment on a REM line above it."""
    indent, body = match.groups()
    lines = []
    # A transcript: its commands after a prompt, "> ", and their output.
    transcript = any(line.strip().startswith("> ") for line in body.split("\n"))
    for line in body.rstrip("\n").split("\n"):
        code, _, comment = line.partition(" # ")
        command = code.strip()
        if transcript and not command.startswith("> "):
            lines.append(line)
            continue
        if command and not _PROMPT_LINE.match(command):
            raise ReleaseError(f"{page}: a block for a POSIX shell in a release document "
                               f"(give the Windows form in a <!-- release --> part): {command}")
        if comment.strip():
            lines.append(f"{indent}REM {comment.strip()}")
        lines.append(code.rstrip())
    return f"{indent}```bat\n" + "\n".join(lines) + f"\n{indent}```"


def _name_zips(text, zips):
    def name(match):
        zip_name = zips[f"the {match.group(2)} zip"]
        return zip_name[0].upper() + zip_name[1:] if match.group(1) == "T" else zip_name
    return _ZIP_PHRASE.sub(name, text)


def _windows_command(line):
    """A command line for the tools' folder on Windows: paths with back
    slashes."""
    return _PROGRAM_LINE.sub(
        lambda m: _RELATIVE_PATH.sub(lambda p: p.group(1).replace("/", "\\"), m.group(0)), line)


def _rewrite_link(match, page, shipped, elsewhere):
    image, text, target = match.groups()
    if re.match(r"[a-z]+:", target):
        return match.group(0)  # a web address
    name, _, anchor = target.partition("#")
    if not name:
        return match.group(0)  # a place on the same page
    # A page of docs/ names its neighbours by their own names, and the
    # repository's other files from ../.
    name = name[len("../"):] if name.startswith("../") else RELEASE_NAMES.get(name, name)
    if name == page:
        return f"[{text}](#{anchor})" if anchor else text
    if name in shipped and not image:
        # A plain-text page has no headings to point at.
        keep_anchor = anchor and name.endswith(".md")
        return f"[{text}]({name}{'#' + anchor if keep_anchor else ''})"
    if name in shipped:
        return f"![{text}]({name})"
    if image:
        return ""
    if name in elsewhere:
        return f"{text} ({name} in {elsewhere[name]})"
    return text


def _wrap_long_lines(text, width=100):
    """Paragraphs and list items that a rewrite made too long, filled again
    to the width of the page's own text; code, tables and headings stay as
    they are."""
    out, group, in_code = [], [], False

    def flush():
        if group and max(len(line) for line in group) > width:
            first = re.match(r"[ \t]*(?:[-*] |\d+\. )?", group[0]).group(0)
            words = " ".join(line.strip() for line in group)[len(first.strip()):].strip()
            out.extend(textwrap.wrap(words, 78, initial_indent=first,
                                     subsequent_indent=" " * len(first),
                                     break_long_words=False, break_on_hyphens=False))
        else:
            out.extend(group)
        group.clear()

    for line in text.split("\n"):
        fence = line.lstrip().startswith("```")
        starts_item = re.match(r"[ \t]*(?:[-*] |\d+\. )", line)
        if in_code or fence or not line.strip() or line.startswith(("|", "#", "<")) or starts_item:
            flush()
        if fence:
            in_code = not in_code
        if in_code or fence or not line.strip() or line.startswith(("|", "#", "<")):
            out.append(line)
        else:
            group.append(line)
    flush()
    return "\n".join(out)


def release_markdown(text, page, shipped, elsewhere, zips=None):
    """The release's form of a page of docs/.

    page: its name in the zip; shipped: the names of the files of its zip;
    elsewhere: name -> which zip holds it, for the files of the other zip;
    zips: "the module's zip" and "the tools' zip" -> what the page calls
    them.
    """
    text = _REPOSITORY_PART.sub("", text)
    text = _RELEASE_PART.sub(lambda m: m.group(1), text)
    for pattern, replacement in _COMMANDS:
        text = pattern.sub(replacement, text)
    text = "\n".join(_windows_command(line) for line in text.split("\n"))
    text = _LINK.sub(lambda m: _rewrite_link(m, page, shipped, elsewhere), text)
    text = _FENCED.sub(lambda m: _prompt_block(m, page), text)
    if zips:
        text = _name_zips(text, zips)
    text = _wrap_long_lines(re.sub(r"\n{3,}", "\n\n", text))
    problems = [f"{page}:{number}: {line.strip()}"
                for number, line in enumerate(text.split("\n"), start=1)
                if _REPOSITORY_WORDS.search(line) or "<!--" in line]
    if problems:
        raise ReleaseError("a release document names what only the repository has "
                           "(mark it <!-- repository -->):\n  " + "\n  ".join(problems))
    return text


def _plain_inline(text):
    text = re.sub(r"\[([^\]]*)\]\(#[^)]*\)", r"\1", text)
    text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 (\2)", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    return text.replace("`", "")


def _plain_table(rows):
    """A table as blocks of plain text: the first cell, then each other cell
    under its column's name."""
    def cells(row):
        return [_plain_inline(c.strip()) for c in row.strip().strip("|").split("|")]

    names = cells(rows[0])
    width = max(len(n) for n in names[1:]) + 2
    out = []
    for row in rows[2:]:
        values = cells(row)
        out.append(textwrap.fill(values[0], 76, initial_indent="* ", subsequent_indent="  "))
        for name, value in zip(names[1:], values[1:]):
            out.append(textwrap.fill(value, 76, initial_indent="    " + f"{name}: ".ljust(width),
                                     subsequent_indent="    " + " " * width))
        out.append("")
    return out


def plain_text(markdown):
    """A release page in markdown as plain text, for a reader with a text
    editor: headings underlined, links and emphasis as words, tables as
    blocks."""
    out = []
    lines = markdown.rstrip("\n").split("\n")
    i = 0
    in_code = False
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^([ \t]*)```", line)
        if fence:
            in_code = not in_code
            i += 1
            continue
        if in_code:
            out.append(("    " if not line.startswith("   ") else "") + line)
        elif line.startswith("|"):
            table = []
            while i < len(lines) and lines[i].startswith("|"):
                table.append(lines[i])
                i += 1
            out.extend(_plain_table(table))
            continue
        elif re.match(r"^#{1,6} ", line):
            level = len(line) - len(line.lstrip("#"))
            title = _plain_inline(line[level:].strip())
            out.append(title)
            out.append(("=" if level == 1 else "-") * len(title))
        else:
            out.append(_plain_inline(line))
        i += 1
    text = "\n".join(line.rstrip() for line in out)
    return re.sub(r"\n{3,}", "\n\n", text).strip("\n") + "\n"
