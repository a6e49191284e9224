"""The parts of a PE file that the release checks read: the COFF header's time stamp, the data
directories, where in the file an RVA lies, and the resources."""
import struct


class PeImage:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        at = struct.unpack_from("<I", data, 0x3C)[0]
        if data[at:at + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.data = data
        sections_count, self.time_stamp = struct.unpack_from("<HI", data, at + 6)
        optional_size = struct.unpack_from("<H", data, at + 20)[0]
        optional = at + 24
        pe32 = struct.unpack_from("<H", data, optional)[0] == 0x10B
        self._directories_count = struct.unpack_from("<I", data, optional + (92 if pe32 else 108))[0]
        self._directories = optional + (96 if pe32 else 112)
        self._sections = []
        for i in range(sections_count):
            header = optional + optional_size + 40 * i
            size, rva, raw_size, raw_offset = struct.unpack_from("<4I", data, header + 8)
            self._sections.append((rva, max(size, raw_size), raw_offset))

    def directory(self, index):
        """(RVA, size) of data directory `index` (2 resources, 6 debug); (0, 0) if there is none."""
        if index >= self._directories_count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self._directories + 8 * index)

    def offset(self, rva):
        """Where the byte at `rva` is in the file."""
        for start, size, raw in self._sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    def resources(self, type_id):
        """(name, language, bytes) of every resource of a numbered type (3 icon, 14 icon group,
        16 version); a name is a number or a string."""
        data, offset = self.data, self.offset
        base = offset(self.directory(2)[0])

        def entries(directory):
            named, numbered = struct.unpack_from("<12xHH", data, base + directory)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", data, base + directory + 16 + 8 * i)

        def name_of(name):
            if not name & 0x80000000:
                return name
            at = base + (name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

        for found_type, names in entries(0):
            if found_type != type_id:
                continue
            for name, languages in entries(names & 0x7FFFFFFF):
                for language, data_entry in entries(languages & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", data, base + data_entry)
                    yield name_of(name), language, data[offset(rva):offset(rva) + size]
