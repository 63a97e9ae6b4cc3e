#!/usr/bin/env python3
"""Checks of the built deckgauge.dll as the panel host will meet it: what it
exports, what it imports and every resource it carries.

Usage: check_dll.py PATH_TO_DLL [unittest options]
"""
import struct
import sys
import unittest

import pefile

DLL_PATH = None

LANG_FRENCH_FRANCE = 1036
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}


def load():
    pe = pefile.PE(DLL_PATH)
    return pe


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
    def test_only_system_libraries(self):
        pe = load()
        names = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(names <= ALLOWED_IMPORTS, f"unexpected imports: {names - ALLOWED_IMPORTS}")
        for name in names:
            for runtime in ("libgcc", "libstdc++", "libwinpthread", "mingw"):
                self.assertNotIn(runtime, name)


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
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x10000, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x10000, 0))
        strings, translations = {}, []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            elif info.Key == b"VarFileInfo":
                for var in info.Var:
                    translations.append(var.entry[b"Translation"])
        self.assertEqual(strings["FileVersion"], "1.0.0")
        self.assertEqual(strings["ProductVersion"], "1.0.0")
        self.assertEqual(strings["FileDescription"], "Flight simulator gauge")
        self.assertEqual(translations, ["0x0409 0x04b0"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DLL_PATH = sys.argv.pop(1)
    unittest.main(verbosity=2)
