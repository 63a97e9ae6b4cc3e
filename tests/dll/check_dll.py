#!/usr/bin/env python3
"""Checks of the built deckgauge.dll as the panel host will meet it: its
entry routine, what it exports, every function it imports and every
resource it carries.

Usage: check_dll.py PATH_TO_DLL PATH_TO_LINK_MAP [unittest options]

The link map (ld's -Map output) names the addresses the stripped DLL no
longer carries: our DllMain and the runtime's constructor list.
"""
import os
import re
import struct
import sys
import unittest

import pefile

DLL_PATH = None
MAP_PATH = None

LANG_FRENCH_FRANCE = 1036

# What the module's code calls, library by library: the offset server's
# window lookup and message, the same-process check, and the maths and memory
# routines of the C runtime (with the errno and maths-error hooks that the
# maths routines themselves use).
MATHS = {"sin", "cos", "tan", "asin", "acos", "atan", "atan2", "hypot", "_hypot", "sqrt", "fabs",
         "fmod", "floor", "ceil", "abs", "_errno", "__setusermatherr"}
MEMORY = {"memcpy", "memmove", "memset", "memcmp", "strlen"}
ALLOWED_IMPORTS = {
    "kernel32.dll": {"GetCurrentProcessId"},
    "user32.dll": {"FindWindowExA", "SendMessageA", "GetWindowThreadProcessId"},
    "msvcrt.dll": MATHS | MEMORY,
}

# Named here so that a failure says what went wrong, not only that a name is
# outside the list above.
ALLOCATORS = re.compile(r"^(_?(malloc|calloc|realloc|free|_?aligned_\w+|_?expand|_?recalloc|"
                        r"strdup)|\?\?[23]@.*|_Z(nw|na|dl|da)\w*|Heap\w+|Local(Alloc|ReAlloc)"
                        r"|Global(Alloc|ReAlloc)|Virtual(Alloc|Protect)\w*)$")
CODE_LOADERS = re.compile(r"^(LoadLibrary\w*|LdrLoadDll|GetProcAddress|GetModuleHandle\w*)$")

# DllMain that returns TRUE and pops its three stdcall arguments:
#   mov eax, 1 ; ret 12
ENTRY_DOES_NOTHING = bytes.fromhex("b801000000c20c00")


def load():
    pe = pefile.PE(DLL_PATH)
    return pe


def map_symbols():
    """{name: address} of the symbols ld's map lists with an address."""
    symbols = {}
    with open(MAP_PATH, encoding="utf-8", errors="replace") as link_map:
        for line in link_map:
            match = re.match(r"^\s+0x([0-9a-f]+)\s+(\S+)(\s+= \.)?\s*$", line)
            if match:
                symbols.setdefault(match.group(2), int(match.group(1), 16))
    return symbols


def imported_functions(pe):
    """{library (lower case): {function name or #ordinal}}."""
    found = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = found.setdefault(entry.dll.decode().lower(), set())
        for function in entry.imports:
            names.add(function.name.decode() if function.name else f"#{function.ordinal}")
    return found



def release_version():
    """The release's version as the sources write it, once, for every file."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                          "version.h")
    with open(header, encoding="ascii") as f:
        text = f.read()
    return tuple(int(re.search(rf"^#define DECK_VERSION_{part} (\d+)$", text, re.M).group(1))
                 for part in ("MAJOR", "MINOR", "PATCH"))

class Entry(unittest.TestCase):
    def setUp(self):
        self.pe = load()
        self.symbols = map_symbols()

    def entry_address(self):
        return self.pe.OPTIONAL_HEADER.ImageBase + self.pe.OPTIONAL_HEADER.AddressOfEntryPoint

    def test_entry_point_is_our_dll_main(self):
        dll_main = self.symbols.get("DllMain@12", self.symbols.get("_DllMain@12"))
        self.assertIsNotNone(dll_main, "DllMain is not in the link map")
        self.assertEqual(hex(self.entry_address()), hex(dll_main),
                         "the entry point is not our DllMain (C runtime start-up linked in?)")

    def test_entry_routine_reports_success_and_does_nothing_else(self):
        code = self.pe.get_data(self.pe.OPTIONAL_HEADER.AddressOfEntryPoint,
                                len(ENTRY_DOES_NOTHING))
        self.assertEqual(code.hex(), ENTRY_DOES_NOTHING.hex())

    def test_no_thread_local_storage_directory(self):
        tls = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
        self.assertEqual((tls.VirtualAddress, tls.Size), (0, 0))

    def test_no_static_constructors(self):
        # Nothing would run them: the runtime's list must hold only its
        # two end markers, -1 and 0.
        constructors = self.symbols.get("__CTOR_LIST__", self.symbols.get("___CTOR_LIST__"))
        self.assertIsNotNone(constructors, "__CTOR_LIST__ is not in the link map")
        rva = constructors - self.pe.OPTIONAL_HEADER.ImageBase
        self.assertEqual(struct.unpack("<2I", self.pe.get_data(rva, 8)), (0xFFFFFFFF, 0),
                         "the module has static constructors")
        names = {section.Name.rstrip(b"\0").decode() for section in self.pe.sections}
        self.assertNotIn(".CRT", names)
        self.assertNotIn(".tls", names)


class Exports(unittest.TestCase):
    def setUp(self):
        self.pe = load()

    def test_exactly_the_two_records_with_their_ordinals(self):
        exports = {(s.name.decode(), s.ordinal) for s in self.pe.DIRECTORY_ENTRY_EXPORT.symbols}
        self.assertEqual(exports, {("ImportTable", 1), ("Linkage", 2)})

    def test_exports_are_data_not_code(self):
        for symbol in self.pe.DIRECTORY_ENTRY_EXPORT.symbols:
            section = self.pe.get_section_by_rva(symbol.address)
            self.assertIsNotNone(section, symbol.name)
            executable = section.Characteristics & pefile.SECTION_CHARACTERISTICS[
                "IMAGE_SCN_MEM_EXECUTE"]
            writable = section.Characteristics & pefile.SECTION_CHARACTERISTICS[
                "IMAGE_SCN_MEM_WRITE"]
            self.assertFalse(executable, f"{symbol.name} lies in code")
            self.assertTrue(writable, f"{symbol.name} lies in read-only memory")
            self.assertIsNone(symbol.forwarder, symbol.name)

    def test_import_table_at_load(self):
        symbol = next(s for s in self.pe.DIRECTORY_ENTRY_EXPORT.symbols if s.ordinal == 1)
        words = struct.unpack("<4I", self.pe.get_data(symbol.address, 16))
        self.assertEqual(words, (0x0F, 0, 0, 0))


class Imports(unittest.TestCase):
    def setUp(self):
        self.imports = imported_functions(load())

    def test_no_allocator(self):
        found = sorted(f"{library}!{name}" for library, names in self.imports.items()
                       for name in names if ALLOCATORS.match(name))
        self.assertEqual(found, [], "the DLL imports an allocator")

    def test_nothing_that_loads_code(self):
        found = sorted(f"{library}!{name}" for library, names in self.imports.items()
                       for name in names if CODE_LOADERS.match(name))
        self.assertEqual(found, [], "the DLL imports a code loader")

    def test_only_what_the_module_calls(self):
        unexpected = sorted(set(self.imports) - set(ALLOWED_IMPORTS))
        self.assertEqual(unexpected, [], "imports from unexpected libraries")
        for library, names in self.imports.items():
            with self.subTest(library=library):
                self.assertEqual(sorted(names - ALLOWED_IMPORTS.get(library, set())), [])


def resources(pe):
    """{(type, id): [(language, bytes)]} for every resource leaf."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_key = str(type_entry.name) if type_entry.name is not None else type_entry.id
        for id_entry in type_entry.directory.entries:
            for lang_entry in id_entry.directory.entries:
                data = lang_entry.data.struct
                found.setdefault((type_key, id_entry.id), []).append(
                    (lang_entry.id, pe.get_data(data.OffsetToData, data.Size)))
    return found


def riff_chunks(data):
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not RIFF/WAVE data")
    (riff_size,) = struct.unpack_from("<I", data, 4)
    if riff_size + 8 != len(data):
        raise ValueError(f"RIFF size {riff_size} does not match {len(data)} bytes")
    chunks, offset = {}, 12
    while offset < len(data):
        tag, size = struct.unpack_from("<4sI", data, offset)
        chunks[tag.decode()] = data[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    return chunks


class Resources(unittest.TestCase):
    def setUp(self):
        self.pe = load()
        self.found = resources(self.pe)

    def one(self, key):
        self.assertIn(key, self.found)
        entries = self.found[key]
        self.assertEqual([lang for lang, _ in entries], [LANG_FRENCH_FRANCE], key)
        return entries[0][1]

    def test_nothing_but_the_expected_resources(self):
        bitmap = pefile.RESOURCE_TYPE["RT_BITMAP"]
        version = pefile.RESOURCE_TYPE["RT_VERSION"]
        expected = {(bitmap, 1800), (bitmap, 1900), (bitmap, 1910), (bitmap, 1920),
                    ("WAVE", 10), ("WAVE", 20), ("WAVE", 30), (version, 1)}
        self.assertEqual(set(self.found), expected)

    def test_bitmaps_are_uniform_black_8_bit_images(self):
        for bitmap_id in (1800, 1900, 1910, 1920):
            with self.subTest(bitmap=bitmap_id):
                data = self.one((pefile.RESOURCE_TYPE["RT_BITMAP"], bitmap_id))
                (size, width, height, planes, bits, compression, _, _, _, used,
                 _) = struct.unpack_from("<IiiHHIIiiII", data)
                self.assertEqual((size, width, height, planes, bits, compression),
                                 (40, 230, 259, 1, 8, 0))
                self.assertIn(used, (0, 256))
                palette = data[40:40 + 256 * 4]
                self.assertEqual(len(palette), 1024)
                self.assertEqual(palette[:3], b"\0\0\0", "colour 0 is black")
                pixels = data[40 + 1024:]
                self.assertEqual(len(pixels), (230 + 3) // 4 * 4 * 259)
                self.assertEqual(pixels.count(0), len(pixels), "every pixel is colour 0")

    def test_pcm_sounds(self):
        for sound_id, sample_bytes in ((10, 1914), (20, 10304)):
            with self.subTest(sound=sound_id):
                chunks = riff_chunks(self.one(("WAVE", sound_id)))
                tag, channels, rate, avg, align, bits = struct.unpack_from("<HHIIHH",
                                                                           chunks["fmt "])
                self.assertEqual((tag, channels, rate, avg, align, bits),
                                 (1, 1, 22050, 22050, 1, 8))
                self.assertEqual(len(chunks["data"]), sample_bytes)

    def test_adpcm_sound(self):
        chunks = riff_chunks(self.one(("WAVE", 30)))
        tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", chunks["fmt "])
        self.assertEqual((tag, channels, rate, align, bits), (2, 2, 22050, 1024, 4))
        self.assertEqual(len(chunks["data"]), 1024, "one block")

    def test_version_block(self):
        self.one((pefile.RESOURCE_TYPE["RT_VERSION"], 1))
        major, minor, patch = release_version()
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS),
                         (major << 16 | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (major << 16 | minor, patch << 16))
        strings, translations = {}, []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            elif info.Key == b"VarFileInfo":
                for var in info.Var:
                    translations.append(var.entry[b"Translation"])
        self.assertEqual(strings["FileVersion"], f"{major}.{minor}.{patch}")
        self.assertEqual(strings["ProductVersion"], f"{major}.{minor}.{patch}")
        self.assertEqual(strings["FileDescription"], "Flight simulator gauge")
        self.assertEqual(translations, ["0x0409 0x04b0"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    DLL_PATH = sys.argv.pop(1)
    MAP_PATH = sys.argv.pop(1)
    unittest.main(verbosity=2)
