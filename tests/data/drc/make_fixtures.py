#!/usr/bin/python3
"""Builds the DICOM fixtures of the DRC tests with pydicom (Debian's
python3-pydicom). Run with the system Python:

    /usr/bin/python3 tests/data/drc/make_fixtures.py

The files are written next to this script and committed.
"""
import os

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filewriter import dcmwrite
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_UID = "1.2.826.0.1.3680043.9.7777"
ROWS, COLUMNS = 10, 12


def words():
    """A bright left half and a dark right half with a few extreme pixels,
    so a compression meets both ends of the word range."""
    out = []
    for y in range(ROWS):
        for x in range(COLUMNS):
            v = 60000 + 300 * y + 40 * x if x < COLUMNS // 2 else 50 + 7 * y + 3 * x
            out.append(min(v, 65535))
    out[0] = 65535
    out[-1] = 0
    return out


def dataset(transfer_syntax, instance, little):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    meta.MediaStorageSOPInstanceUID = f"{ROOT_UID}.{instance}"
    meta.TransferSyntaxUID = transfer_syntax
    meta.ImplementationClassUID = f"{ROOT_UID}.1"
    meta.ImplementationVersionName = "KELO_FIXTURE"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_implicit_VR = False
    ds.is_little_endian = little
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "DX"
    ds.PatientName = "Test^Drc"
    ds.ImagerPixelSpacing = "0.143\\0.143"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = ROWS
    ds.Columns = COLUMNS
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    order = "little" if little else "big"
    ds.PixelData = b"".join(w.to_bytes(2, order) for w in words())
    ds["PixelData"].VR = "OW"
    # Data set trailing padding after the pixels: the bytes a processed copy
    # must keep after its pixel words.
    ds.add_new(0xFFFCFFFC, "OB", bytes(range(1, 9)))
    return ds


def insert_odd_element(data):
    """Puts a private LO element of odd length 3 (0019,0010) "KEL" before
    (0028,0002), which makes the header an odd number of bytes. Such
    non-conforming odd lengths occur in files from the field."""
    tag = bytes([0x28, 0x00, 0x02, 0x00])
    at = data.index(tag, 132)
    element = bytes([0x19, 0x00, 0x10, 0x00]) + b"LO" + (3).to_bytes(2, "little") + b"KEL"
    return data[:at] + element + data[at:]


def main():
    even = os.path.join(HERE, "even_header.dcm")
    dcmwrite(even, dataset(ExplicitVRLittleEndian, 1, True), write_like_original=True)
    with open(even, "rb") as f:
        data = f.read()
    with open(os.path.join(HERE, "odd_header.dcm"), "wb") as f:
        f.write(insert_odd_element(data))
    dcmwrite(os.path.join(HERE, "big_endian.dcm"), dataset(ExplicitVRBigEndian, 2, False), write_like_original=True)


if __name__ == "__main__":
    main()
