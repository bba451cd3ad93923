"""Reading aria2's control file (<download>.aria2), which records what a download has saved."""
import struct


def saved_bytes(control_path):
    """Bytes that an aria2 control file (format version 1, no info hash) records as downloaded:
    whole pieces of its bitfield plus the 16 KiB blocks of its pieces in flight; 0 when the file
    is missing or unreadable."""
    try:
        with open(control_path, "rb") as f:
            data = f.read()
        pos = 2 + 4
        (hash_len,) = struct.unpack_from(">I", data, pos)
        pos += 4 + hash_len
        piece_len, total = struct.unpack_from(">IQ", data, pos)
        pos += 4 + 8 + 8
        (bits_len,) = struct.unpack_from(">I", data, pos)
        pos += 4
        done = sum(bin(b).count("1") for b in data[pos:pos + bits_len]) * piece_len
        pos += bits_len
        (inflight,) = struct.unpack_from(">I", data, pos)
        pos += 4
        for _ in range(inflight):
            _index, _length, blocks_len = struct.unpack_from(">III", data, pos)
            pos += 12
            done += sum(bin(b).count("1") for b in data[pos:pos + blocks_len]) * 16384
            pos += blocks_len
        return min(done, total)
    except (OSError, struct.error):
        return 0


def control_file_bytes(total, piece_len=1024 * 1024):
    """A whole aria2 control file (format version 1, no info hash, nothing in flight) of a download
    of `total` bytes of which nothing is saved yet."""
    pieces = (total + piece_len - 1) // piece_len
    bits_len = (pieces + 7) // 8
    return (b"\x00\x01" + struct.pack(">II", 0, 0) + struct.pack(">IQQ", piece_len, total, 0)
            + struct.pack(">I", bits_len) + bytes(bits_len) + struct.pack(">I", 0))
