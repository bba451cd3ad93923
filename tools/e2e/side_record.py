"""Writing the HTTP engine's resume record (<download>.curldownload) as an earlier run left it."""
import struct

TAG = b"CURLDL\x00\x00"


def _text(value):
    if not value:
        return struct.pack("<i", 0)
    units = (value + "\x00").encode("utf-16-le")
    return struct.pack("<i", len(units)) + units


def record_bytes(url, file_path, file_size, downloaded, resumable=1):
    """The record's stream form: tag, address, path, date, announced and downloaded sizes, the
    resume flag, then the fields that stay empty."""
    return (TAG + _text(url) + _text(file_path) + struct.pack("<d", 46000.5)
            + struct.pack("<qqiii", file_size, downloaded, resumable, 0, 0)
            + struct.pack("<ii", 0, 0) + _text("") + struct.pack("<i", 0) + struct.pack("<iq", 0, 0))


def write_record(download_path, url, file_size, downloaded):
    with open(download_path + ".curldownload", "wb") as f:
        f.write(record_bytes(url, download_path, file_size, downloaded))
