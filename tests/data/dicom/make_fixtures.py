#!/usr/bin/python3
"""Builds the DICOM fixtures of the parser tests with pydicom (Debian's
python3-pydicom) and DCMTK's dcmconv / dcmcjpeg. Run with the system Python:

    /usr/bin/python3 tests/data/dicom/make_fixtures.py [GROUP...]

(no group: all of them; "anonymize" builds only the anonymize_*.dcm files).
The files are written next to this script. They are committed; rerunning the
script is only needed to change them (tool versions may change a few bytes,
such as an implementation version name, after which the golden dumps in
golden/ must be regenerated and reviewed).
"""
import datetime
import os
import subprocess
import sys

from pydicom.dataset import Dataset, FileMetaDataset
import pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.filewriter import dcmwrite
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_UID = "1.2.826.0.1.3680043.9.7777"  # fixed, so rebuilt files stay alike


def path(name):
    return os.path.join(HERE, name)


def file_meta(transfer_syntax, instance):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"  # DX for presentation
    meta.MediaStorageSOPInstanceUID = f"{ROOT_UID}.{instance}"
    meta.TransferSyntaxUID = transfer_syntax
    meta.ImplementationClassUID = f"{ROOT_UID}.1"
    meta.ImplementationVersionName = "KELO_FIXTURE"
    return meta


def ramp(rows, columns, bits=12):
    """Pixel words 0, 37, 74, ... wrapped at 2**bits, little endian."""
    words = [(i * 37) % (1 << bits) for i in range(rows * columns)]
    return b"".join(w.to_bytes(2, "little") for w in words)


def image(instance, rows=6, columns=8):
    """A small DX image with every element the viewer picks up."""
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    ds.SOPInstanceUID = f"{ROOT_UID}.{instance}"
    ds.Modality = "DX"
    ds.Manufacturer = "KELO"
    ds.SeriesDescription = "EDGE TEST"
    ds.ManufacturerModelName = "PHANTOM 1"
    ds.PatientName = "Test^Kelo"
    ds.PatientID = "0001"
    ds.KVP = "70"
    ds.ReconstructionDiameter = "350"
    ds.add_new(0x00181152, "IS", "4")  # Exposure (mAs)
    ds.ImagerPixelSpacing = ["0.143", "0.143"]
    ds.ConvolutionKernel = "SHARP"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME1"
    ds.Rows = rows
    ds.Columns = columns
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.WindowCenter = ["2047.5", "1024"]
    ds.WindowWidth = ["4095", "2048"]
    ds.RescaleIntercept = "-1024"
    ds.RescaleSlope = "1.5"
    ds.RescaleType = "US"
    ds.PixelData = ramp(rows, columns)
    return ds


def write(name, ds, meta, implicit, preamble=True, like_original=False):
    ds.file_meta = meta
    ds.is_implicit_VR = implicit
    ds.is_little_endian = True
    if not preamble:
        ds.preamble = None
    dcmwrite(path(name), ds, write_like_original=like_original)


def run(*args):
    subprocess.run(list(args), check=True)


def code_item(value, meaning):
    item = Dataset()
    item.CodeValue = value
    item.CodingSchemeDesignator = "99KELO"
    item.CodeMeaning = meaning
    return item


def undefined(elem_owner, keyword):
    """Marks a sequence and its items as of undefined length."""
    elem = elem_owner[keyword]
    elem.is_undefined_length = True
    for item in elem.value:
        item.is_undefined_length_sequence_item = True


def make_implicit():
    ds = image(101)
    # A sequence of defined length (pydicom's default): listed as "SQ2" with
    # its whole content as one value.
    ref = Dataset()
    ref.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    ref.ReferencedSOPInstanceUID = f"{ROOT_UID}.100"
    ds.ReferencedImageSequence = Sequence([ref])
    write("implicit_le.dcm", ds, file_meta(ImplicitVRLittleEndian, 101), implicit=True)


def make_explicit():
    ds = image(102)
    # UC and UR: long-form VRs (reserved field, 4-byte length) that a reader
    # knowing only the older long-form list misreads.
    ds.add_new(0x00080119, "UC", "LONG CODE VALUE FOR A TEST")
    ds.add_new(0x00080120, "UR", "urn:oid:1.2.3.4")
    # A private block in an odd group.
    ds.add_new(0x00090010, "LO", "KELO PRIVATE")
    ds.add_new(0x00091001, "LO", "private value")
    # Both spacings: Pixel Spacing comes later in the file and wins.
    ds.PixelSpacing = ["0.15", "0.16"]
    write("explicit_le.dcm", ds, file_meta(ExplicitVRLittleEndian, 102), implicit=False)


def make_sequences():
    ds = image(103)
    first = Dataset()
    first.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    first.ReferencedSOPInstanceUID = f"{ROOT_UID}.200"
    first.PurposeOfReferenceCodeSequence = Sequence([code_item("121311", "Localizer")])
    undefined(first, "PurposeOfReferenceCodeSequence")
    second = Dataset()  # stays of defined length
    second.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    second.ReferencedSOPInstanceUID = f"{ROOT_UID}.201"
    ds.ReferencedImageSequence = Sequence([first, second])
    ds["ReferencedImageSequence"].is_undefined_length = True
    first.is_undefined_length_sequence_item = True
    # An icon of 3 x 2 pixels with its own Rows, Columns and Pixel Data.
    icon = Dataset()
    icon.SamplesPerPixel = 1
    icon.PhotometricInterpretation = "MONOCHROME2"
    icon.Rows = 2
    icon.Columns = 3
    icon.BitsAllocated = 8
    icon.BitsStored = 8
    icon.HighBit = 7
    icon.PixelRepresentation = 0
    icon.PixelData = bytes([0, 40, 80, 120, 160, 200])
    icon["PixelData"].VR = "OB"
    ds.IconImageSequence = Sequence([icon])
    undefined(ds, "IconImageSequence")
    write("sequences.dcm", ds, file_meta(ExplicitVRLittleEndian, 103), implicit=False)


def make_jpeg():
    # The image is compressed by DCMTK (JPEG lossless, first-order
    # prediction); the icon is then given encapsulated pixel data of its own,
    # a 3 x 2 JPEG made the same way.
    icon_src = Dataset()
    icon_src.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    icon_src.SOPInstanceUID = f"{ROOT_UID}.301"
    icon_src.SamplesPerPixel = 1
    icon_src.PhotometricInterpretation = "MONOCHROME2"
    icon_src.Rows = 2
    icon_src.Columns = 3
    icon_src.BitsAllocated = 8
    icon_src.BitsStored = 8
    icon_src.HighBit = 7
    icon_src.PixelRepresentation = 0
    icon_src.PixelData = bytes([0, 40, 80, 120, 160, 200])
    tmp_icon = path("_icon_src.dcm")
    tmp_icon_jpeg = path("_icon_jpeg.dcm")
    write("_icon_src.dcm", icon_src, file_meta(ExplicitVRLittleEndian, 301), implicit=False)
    run("dcmcjpeg", tmp_icon, tmp_icon_jpeg)

    import pydicom
    from pydicom.encaps import generate_pixel_data_frame
    icon_jpeg = pydicom.dcmread(tmp_icon_jpeg)
    frame = next(generate_pixel_data_frame(icon_jpeg.PixelData))

    tmp_src = path("_jpeg_src.dcm")
    tmp_jpeg = path("_jpeg_plain.dcm")
    write("_jpeg_src.dcm", image(104), file_meta(ExplicitVRLittleEndian, 104), implicit=False)
    run("dcmcjpeg", tmp_src, tmp_jpeg)
    ds = pydicom.dcmread(tmp_jpeg)
    icon = Dataset()
    for keyword in ("SamplesPerPixel", "PhotometricInterpretation", "Rows", "Columns",
                    "BitsAllocated", "BitsStored", "HighBit", "PixelRepresentation"):
        setattr(icon, keyword, getattr(icon_src, keyword))
    icon.PixelData = encapsulate([frame])
    icon["PixelData"].VR = "OB"
    icon["PixelData"].is_undefined_length = True
    ds.IconImageSequence = Sequence([icon])
    undefined(ds, "IconImageSequence")
    dcmwrite(path("jpeg_lossless.dcm"), ds, write_like_original=True)
    for tmp in (tmp_icon, tmp_icon_jpeg, tmp_src, tmp_jpeg):
        os.remove(tmp)


def make_dcmtk_conversions():
    # Explicit VR big endian, every sequence and item of undefined length.
    run("dcmconv", "+tb", "-e", path("sequences.dcm"), path("big_endian.dcm"))
    # Implicit VR little endian, every sequence and item of undefined length.
    run("dcmconv", "+ti", "-e", path("sequences.dcm"), path("sequences_implicit.dcm"))
    # Deflated: the body is compressed, the parser walks it without inflating.
    run("dcmconv", "+td", path("implicit_le.dcm"), path("deflated.dcm"))
    # No preamble, no meta group: the data set alone, starting with group 0008.
    run("dcmconv", "-F", "+ti", path("implicit_le.dcm"), path("nopreamble_0008.dcm"))


def make_no_preamble_meta():
    # No preamble and no "DICM": the file starts with the explicit meta group.
    for name, group_length in (("nopreamble_0002.dcm", False),
                               ("nopreamble_0002_grouplength.dcm", True)):
        meta = file_meta(ImplicitVRLittleEndian, 105)
        meta.FileMetaInformationVersion = b"\x00\x01"
        if group_length:
            meta.FileMetaInformationGroupLength = 0  # set by fix_group_length
        ds = image(105)
        ds.file_meta = meta
        ds.is_implicit_VR = True
        ds.is_little_endian = True
        ds.preamble = None
        # write_like_original keeps the meta group as given (no group length
        # unless present) and leaves out the preamble.
        dcmwrite(path(name), ds, write_like_original=True)
        if group_length:
            fix_group_length(path(name))


def fix_group_length(name):
    """Sets (0002,0000) to the byte count of the meta elements after it."""
    data = bytearray(open(name, "rb").read())
    assert data[0:8] == b"\x02\x00\x00\x00UL\x04\x00"
    pos = 12
    while data[pos:pos + 2] == b"\x02\x00":
        vr = bytes(data[pos + 4:pos + 6])
        if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
            length = int.from_bytes(data[pos + 8:pos + 12], "little")
            pos += 12 + length
        else:
            length = int.from_bytes(data[pos + 6:pos + 8], "little")
            pos += 8 + length
    data[8:12] = (pos - 12).to_bytes(4, "little")
    open(name, "wb").write(bytes(data))


def find_tag(data, group, element, start=0):
    needle = group.to_bytes(2, "little") + element.to_bytes(2, "little")
    pos = data.find(needle, start)
    assert pos >= 0, f"({group:04X},{element:04X}) not found"
    return pos


def make_truncated():
    implicit = open(path("implicit_le.dcm"), "rb").read()
    # Cut inside the value of (0010,0010) Patient's Name.
    name = find_tag(implicit, 0x0010, 0x0010, 132)
    open(path("truncated_value.dcm"), "wb").write(implicit[:name + 8 + 3])
    # Cut inside the 4-byte length of (0028,0010) Rows.
    rows = find_tag(implicit, 0x0028, 0x0010, 132)
    open(path("truncated_length.dcm"), "wb").write(implicit[:rows + 6])
    # Cut inside the Icon Image Sequence, after its nested pixel data began.
    seq = open(path("sequences.dcm"), "rb").read()
    icon = find_tag(seq, 0x0088, 0x0200, 132)
    icon_pixels = find_tag(seq, 0x7FE0, 0x0010, icon)
    open(path("truncated_sequence.dcm"), "wb").write(seq[:icon_pixels + 14])


# Every patient value of the anonymize_*.dcm files, each of even length (no
# padding byte) and found once in each file: the anonymizer test overwrites
# each of them with "1" in a copy of the original and expects the
# anonymized file to be exactly that copy.
PATIENT_VALUES = [
    "Doe^Jane",                # (0010,0010), top level
    "PID-4711",                # (0010,0020)
    "19700101",                # (0010,0030)
    "Comment about Jane Doe",  # (0010,4000) LT
    "Strain description 1",    # (0010,0212) UC, a long-form text value
    "Strain additional info",  # (0010,0218) UT, a long-form text value
    "Ref^Name",                # (0008,1120) defined length > item > (0010,0010)
    "Nest^Deepo",              # (0008,1115) undefined > item > (0008,1140) defined > item > (0010,0010)
    "DEEPID99",                # ... > (0010,0020)
    "Birth^Name",              # (0008,1115) > item > (0040,A170) undefined > item > (0010,1005)
    "OTHERID1",                # (0010,1002) undefined > item (undefined) > (0010,0020)
    "TEXT",                    # ... > (0010,0022)
    "ISSUER-A",                # ... > (0010,0021)
    "ENTITY-777",              # ... > (0010,0024) > item > (0040,0032): group 0040 inside patient data
    "ISO ",                    # ... > (0040,0033), padded
    "OTHERID2",                # (0010,1002) > item (defined) > (0010,0020)
]


def patient_image(instance):
    """image() with patient data at the top level and in sequences nested
    two deep, of defined and undefined length."""
    ds = image(instance)
    ds.PatientName = "Doe^Jane"
    ds.PatientID = "PID-4711"
    ds.PatientBirthDate = "19700101"
    ds.PatientComments = "Comment about Jane Doe"
    ds.add_new(0x00100212, "UC", "Strain description 1")
    ds.add_new(0x00100218, "UT", "Strain additional info")

    ref_patient = Dataset()
    ref_patient.ReferencedSOPClassUID = "1.2.840.10008.3.1.2.1.1"
    ref_patient.ReferencedSOPInstanceUID = f"{ROOT_UID}.{instance}.1"
    ref_patient.PatientName = "Ref^Name"
    ds.ReferencedPatientSequence = Sequence([ref_patient])  # defined length

    purpose = code_item("121311", "Localizer")
    purpose.PatientBirthName = "Birth^Name"
    image_ref = Dataset()
    image_ref.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"
    image_ref.ReferencedSOPInstanceUID = f"{ROOT_UID}.{instance}.2"
    image_ref.PatientName = "Nest^Deepo"
    image_ref.PatientID = "DEEPID99"
    series = Dataset()
    series.SeriesInstanceUID = f"{ROOT_UID}.{instance}.3"
    series.ReferencedImageSequence = Sequence([image_ref])  # defined length
    series.PurposeOfReferenceCodeSequence = Sequence([purpose])
    undefined(series, "PurposeOfReferenceCodeSequence")
    ds.ReferencedSeriesSequence = Sequence([series])
    undefined(ds, "ReferencedSeriesSequence")

    qualifiers = Dataset()
    qualifiers.UniversalEntityID = "ENTITY-777"
    qualifiers.UniversalEntityIDType = "ISO"
    first = Dataset()
    first.PatientID = "OTHERID1"
    first.IssuerOfPatientID = "ISSUER-A"
    first.TypeOfPatientID = "TEXT"
    first.IssuerOfPatientIDQualifiersSequence = Sequence([qualifiers])  # defined length
    second = Dataset()
    second.PatientID = "OTHERID2"
    ds.OtherPatientIDsSequence = Sequence([first, second])
    ds["OtherPatientIDsSequence"].is_undefined_length = True
    first.is_undefined_length_sequence_item = True  # the second item keeps its defined length
    return ds


def make_anonymize():
    for name, syntax, implicit, little, instance in (
            ("anonymize_explicit_le.dcm", ExplicitVRLittleEndian, False, True, 111),
            ("anonymize_implicit_le.dcm", ImplicitVRLittleEndian, True, True, 112),
            ("anonymize_big_endian.dcm", ExplicitVRBigEndian, False, False, 113)):
        ds = patient_image(instance)
        ds.file_meta = file_meta(syntax, instance)
        ds.is_implicit_VR = implicit
        ds.is_little_endian = little
        dcmwrite(path(name), ds, write_like_original=False)
        data = open(path(name), "rb").read()
        for value in PATIENT_VALUES:
            count = data.count(value.encode("ascii"))
            assert count == 1, f"{name}: {value!r} found {count} times"


# --- De-identification fixtures
#
# deid_*.dcm hold one value for every attribute of the confidentiality
# profile's table (tools/deidentify/profile.tsv) whose VR pydicom writes:
# at the top level (values "T..."), again two sequences deep inside an
# Anatomic Region Sequence of undefined length > Anatomic Region Modifier
# Sequence of defined length (values "N..."), and every listed sequence with
# one item holding a code and a Referenced SOP Instance UID (values "S...").
# Every text value has even length and occurs once in each file (checked
# here); deid_values.tsv lists them for the test. Groups 0000, 0002 and
# 0004 are left out of the data set (command, meta and directory groups).
PROFILE_TSV = os.path.join(HERE, "..", "..", "..", "tools", "deidentify", "profile.tsv")
DEID_ROOT = "1.2.826.0.1.3680043.9.7777.5"
DEID_WRITTEN_VRS = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "OB", "PN", "SH", "SQ", "ST",
                    "TM", "UC", "UI", "US", "UT"}


def profile_rows():
    rows = []
    for line in open(PROFILE_TSV, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split("\t")
        rows.append((f[0], f[1].split("/")[0]))
    return rows


def deid_value(vr, prefix, i, tag):
    """A value valid for `vr`, unique per (prefix, i), of even length."""
    n = {"T": 0, "N": 1, "S": 2}[prefix]
    if vr == "DA":
        return (datetime.date(1990 + 5 * n, 1, 1) + datetime.timedelta(days=37 * i)).strftime("%Y%m%d")
    if vr == "TM":
        return f"{i % 24:02d}{(i * 7) % 60:02d}{(i * 13) % 60:02d}.{n}{i:03d}"
    if vr == "DT":
        d = (datetime.date(1990 + 5 * n, 1, 1) + datetime.timedelta(days=37 * i)).strftime("%Y%m%d")
        return f"{d}{i % 24:02d}{(i * 7) % 60:02d}{(i * 11) % 60:02d}.{n}{i:03d}"[:22]
    if vr == "AS":
        return f"0{40 + n}Y"
    if vr == "DS":
        return f"{n + 1}{i:03d}.5"
    if vr == "IS":
        return f"{(n + 1) * 1000 + i:04d}"
    if vr == "UI":
        return f"{DEID_ROOT}.{n + 1}{i:05d}"
    if vr == "US":
        return i % 3
    return f"{prefix}{tag}A"  # 10 characters: fits AE, CS, SH; upper case for CS


def deid_dataset():
    rows = []
    ds = image(500)
    ds.SOPInstanceUID = f"{DEID_ROOT}.100000"  # replaced below by the profile value
    ds.BurnedInAnnotation = "NO"
    inner = Dataset()
    values = []
    for i, (tag_text, vr) in enumerate(profile_rows()):
        if "x" in tag_text:
            continue
        tag = tag_text[1:5] + tag_text[6:10]
        group = int(tag[:4], 16)
        if group in (0x0000, 0x0002, 0x0004) or vr not in DEID_WRITTEN_VRS:
            continue
        if vr == "SQ":
            item = code_item(f"S{tag}A", f"S{tag}B")
            item.ReferencedSOPInstanceUID = deid_value("UI", "S", i, tag)
            ds.add_new(int(tag, 16), "SQ", Sequence([item]))
            values += [("S", tag_text, "SH", f"S{tag}A"), ("S", tag_text, "LO", f"S{tag}B"),
                       ("S", tag_text, "UI", item.ReferencedSOPInstanceUID)]
            continue
        if tag == "FFFCFFFC" or vr == "OB":
            top = f"T{tag}B".encode()
            ds.add_new(int(tag, 16), "OB", top)
            values.append(("T", tag_text, "OB", top.decode()))
            if tag != "FFFCFFFC":
                nested = f"N{tag}B".encode()
                inner.add_new(int(tag, 16), "OB", nested)
                values.append(("N", tag_text, "OB", nested.decode()))
            continue
        for prefix, target in (("T", ds), ("N", inner)):
            v = deid_value(vr, prefix, i, tag)
            target.add_new(int(tag, 16), vr, v)
            values.append((prefix, tag_text, vr, str(v)))
    # Repeating groups: curve data, overlay data and comments.
    ds.add_new(0x50003000, "OB", b"T50003000B")
    ds.add_new(0x60003000, "OB", b"T60003000B")
    ds.add_new(0x60004000, "LT", "T60004000A")
    values += [("T", "(5000,3000)", "OB", "T50003000B"), ("T", "(6000,3000)", "OB", "T60003000B"),
               ("T", "(6000,4000)", "LT", "T60004000A")]
    # A private block, kept only on request.
    ds.add_new(0x00090010, "LO", "KELO PRIVATE")
    ds.add_new(0x00091001, "LO", "TPRIVATE01")
    values.append(("T", "(0009,1001)", "LO", "TPRIVATE01"))
    modifier = Dataset()
    modifier.update(inner)
    region = Dataset()
    region.CodeValue = "T-D0050"
    region.CodingSchemeDesignator = "SRT"
    region.CodeMeaning = "Tissue"
    region.AnatomicRegionModifierSequence = Sequence([modifier])  # defined length
    ds.AnatomicRegionSequence = Sequence([region])
    undefined(ds, "AnatomicRegionSequence")
    return ds, values


def make_deidentify():
    ds, values = deid_dataset()
    with open(path("deid_values.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# where\ttag\tvr\tvalue: T top level, N nested two deep, S in the listed sequence's item\n")
        for v in values:
            f.write("\t".join(v) + "\n")
    for name, syntax, implicit, little in (
            ("deid_explicit_le.dcm", ExplicitVRLittleEndian, False, True),
            ("deid_implicit_le.dcm", ImplicitVRLittleEndian, True, True),
            ("deid_big_endian.dcm", ExplicitVRBigEndian, False, False)):
        ds.file_meta = file_meta(syntax, 500)
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.is_implicit_VR = implicit
        ds.is_little_endian = little
        dcmwrite(path(name), ds, write_like_original=False)
        data = open(path(name), "rb").read()
        for where, tag, vr, value in values:
            if vr in ("US", "IS", "DS", "AS"):
                continue
            count = data.count(value.encode("ascii"))
            expected = 2 if (where, tag) == ("T", "(0008,0018)") else 1  # SOP Instance UID is in the meta group too
            assert count == expected, f"{name}: {tag} {value!r} found {count} times"
    # Two images of one study: the second refers to the first.
    for n in (1, 2):
        one = image(510 + n)
        one.SOPInstanceUID = f"{DEID_ROOT}.9{n}"
        one.StudyInstanceUID = f"{DEID_ROOT}.81"
        one.SeriesInstanceUID = f"{DEID_ROOT}.82"
        one.FrameOfReferenceUID = f"{DEID_ROOT}.83"
        one.StudyDate = "20240229"
        one.PatientName = "Study^Pair"
        # The second description names the patient: clean descriptors empties it.
        one.StudyDescription = "CHEST PA" if n == 1 else "FOLLOW-UP OF PAIR"
        if n == 2:
            ref = Dataset()
            ref.ReferencedSOPClassUID = one.SOPClassUID
            ref.ReferencedSOPInstanceUID = f"{DEID_ROOT}.91"
            one.SourceImageSequence = Sequence([ref])
        meta = file_meta(ExplicitVRLittleEndian, 510 + n)
        meta.MediaStorageSOPInstanceUID = one.SOPInstanceUID
        write(f"deid_study_{n}.dcm", one, meta, implicit=False)
    # Cut inside the nested Anatomic Region Sequence: refused whole.
    data = open(path("deid_explicit_le.dcm"), "rb").read()
    cut = find_tag(data, 0x0008, 0x2220) + 40
    with open(path("deid_truncated.dcm"), "wb") as f:
        f.write(data[:cut])
# --- Compressed and deflated images (the decoder's fixtures, in codecs/)

CODEC_ROWS, CODEC_COLUMNS = 48, 64


def codec_words(rows=CODEC_ROWS, columns=CODEC_COLUMNS, bits=12, seed=1):
    """A smooth ramp with deterministic noise, so that every codec has work
    to do and a lossy one errs a little."""
    state = seed
    words = []
    for y in range(rows):
        for x in range(columns):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            words.append((x * 50 + y * 30 + (state >> 16) % 64) % (1 << bits))
    return words


def codec_image(instance, words, bits_allocated=16, bits_stored=12, rows=CODEC_ROWS,
                columns=CODEC_COLUMNS, samples=1, photometric="MONOCHROME2", frames=None):
    ds = image(instance, rows, columns)
    ds.PhotometricInterpretation = photometric
    ds.SamplesPerPixel = samples
    if samples > 1:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = bits_allocated
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    if frames:
        ds.NumberOfFrames = frames
    if bits_allocated == 8:
        ds.PixelData = bytes(words)
    else:
        ds.PixelData = b"".join(w.to_bytes(2, "little") for w in words)
    return ds


def codec_path(name):
    return path(os.path.join("codecs", name))


def make_codecs():
    os.makedirs(path("codecs"), exist_ok=True)
    src16 = codec_path("source16.dcm")
    src8 = codec_path("source8.dcm")
    words16 = codec_words()
    write("codecs/source16.dcm", codec_image(201, words16), file_meta(ExplicitVRLittleEndian, 201), implicit=False)
    words8 = codec_words(bits=8, seed=2)
    write("codecs/source8.dcm", codec_image(202, words8, 8, 8), file_meta(ExplicitVRLittleEndian, 202),
          implicit=False)
    # Two frames: the second one differs, so a decoder showing it is caught.
    two = codec_words() + codec_words(seed=3)
    write("codecs/_frames.dcm", codec_image(203, two, frames=2), file_meta(ExplicitVRLittleEndian, 203),
          implicit=False)
    # Colour: R, G, B samples interleaved, 8 bits each.
    rgb = []
    for i, w in enumerate(codec_words(bits=8, seed=4)):
        rgb += [w, (w * 3) % 256, (i * 7) % 256]
    write("codecs/rgb.dcm", codec_image(204, rgb, 8, 8, samples=3, photometric="RGB"),
          file_meta(ExplicitVRLittleEndian, 204), implicit=False)

    # Lossless: each must decode to exactly the source words.
    run("dcmcjpeg", "+e1", src16, codec_path("jpeg_lossless_sv1.dcm"))
    run("dcmcjpeg", "+el", "+sv", "6", src16, codec_path("jpeg_lossless_14.dcm"))
    run("dcmcjpls", "+el", src16, codec_path("jpegls_lossless.dcm"))
    run("dcmcrle", src16, codec_path("rle.dcm"))
    run("gdcmconv", "--j2k", src16, codec_path("j2k_lossless.dcm"))
    run("dcmcjpeg", "+e1", src8, codec_path("jpeg_lossless_8bit.dcm"))
    run("dcmcrle", codec_path("_frames.dcm"), codec_path("rle_two_frames.dcm"))
    run("dcmcrle", codec_path("rgb.dcm"), codec_path("rle_rgb.dcm"))
    # Colour JPEG as cameras and secondary captures write it (YBR_FULL_422).
    run("dcmcjpeg", "+eb", "+q", "95", codec_path("rgb.dcm"), codec_path("jpeg_rgb.dcm"))
    # Lossy: within the error each codec states or is asked for.
    run("dcmcjpls", "+en", "+md", "2", src16, codec_path("jpegls_near2.dcm"))
    run("dcmcjpeg", "+eb", "+q", "95", src8, codec_path("jpeg_baseline.dcm"))
    run("dcmcjpeg", "+ee", "+q", "95", src16, codec_path("jpeg_extended.dcm"))
    run("gdcmconv", "--j2k", "--lossy", "-q", "50", src16, codec_path("j2k_lossy.dcm"))
    # What the lossy files decode to by other decoders (DCMTK's own for JPEG
    # and JPEG-LS; for JPEG 2000, which DCMTK lacks, gdcmconv's): *_ref.dcm.
    run("dcmdjpeg", codec_path("jpeg_baseline.dcm"), codec_path("jpeg_baseline_ref.dcm"))
    run("dcmdjpeg", codec_path("jpeg_extended.dcm"), codec_path("jpeg_extended_ref.dcm"))
    run("dcmdjpls", codec_path("jpegls_near2.dcm"), codec_path("jpegls_near2_ref.dcm"))
    run("gdcmconv", "--raw", codec_path("j2k_lossy.dcm"), codec_path("j2k_lossy_ref.dcm"))
    # Deflated, and the same data set inflated by dcmconv: the same rows.
    run("dcmconv", "+td", src16, codec_path("deflated16.dcm"))
    run("dcmconv", "+te", codec_path("deflated16.dcm"), codec_path("inflated16.dcm"))

    # Failures: a JPEG-LS fragment cut to half its length (the items stay
    # well formed), and an MPEG2 transfer syntax over the same bytes.
    ds = pydicom.dcmread(codec_path("jpegls_lossless.dcm"))
    frame = next(generate_pixel_data_frame(ds.PixelData))
    ds.PixelData = encapsulate([frame[: len(frame) // 2 & ~1]])
    dcmwrite(codec_path("jpegls_truncated.dcm"), ds, write_like_original=True)
    ds = pydicom.dcmread(codec_path("jpegls_lossless.dcm"))
    ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.100"
    dcmwrite(codec_path("mpeg2.dcm"), ds, write_like_original=True)
    os.remove(codec_path("_frames.dcm"))


GROUPS = {
    "implicit": make_implicit,
    "explicit": make_explicit,
    "sequences": make_sequences,
    "jpeg": make_jpeg,
    "dcmtk": make_dcmtk_conversions,
    "nopreamble": make_no_preamble_meta,
    "truncated": make_truncated,
    "anonymize": make_anonymize,
    "deidentify": make_deidentify,
    "codecs": make_codecs,
}


def main(argv):
    """All files, or only the named groups (e.g. "anonymize")."""
    names = argv or list(GROUPS)
    for name in names:
        if name not in GROUPS:
            print(f"unknown group {name!r}; groups: {' '.join(GROUPS)}", file=sys.stderr)
            return 2
        GROUPS[name]()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
