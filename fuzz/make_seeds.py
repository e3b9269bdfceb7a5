#!/usr/bin/env python3
"""Writes the seed_* inputs of corpus/raw_load, corpus/display and
corpus/analysis_planes: small synthetic images (a ramp, an exposed square in
a dark surround, a blank) and the DICOM test fixtures, each wrapped in the
input layout its fuzz target decodes (see the comment atop each *_fuzz.cpp).
Run from anywhere; it overwrites only seed_* files."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'tests', 'data', 'dicom')


def ramp(w, h, hdr=0, seed=0):
    b = bytearray(hdr)
    for y in range(h):
        for x in range(w):
            b += struct.pack('<H', (x * 37 + y * 101 + seed) % 4096)
    return bytes(b)


def field(w, h, hdr=0):
    b = bytearray(hdr)
    for y in range(h):
        for x in range(w):
            inside = w // 4 <= x < 3 * w // 4 and h // 4 <= y < 3 * h // 4
            b += struct.pack('<H', 3000 + ((x + y) % 7) * 10 if inside else 100)
    return bytes(b)


def write(folder, name, data):
    with open(os.path.join(HERE, 'corpus', folder, 'seed_' + name), 'wb') as f:
        f.write(data)


def fixture(name):
    with open(os.path.join(FIXTURES, name), 'rb') as f:
        return f.read()


def raw(name, flags, size_answer, pitch_answer, proposal_size, data):
    write('raw_load', name, bytes([flags]) + size_answer + b'\n' + pitch_answer + b'\n' +
          struct.pack('<Q', proposal_size) + data)


def disp(name, flags, texts, clear, data):
    assert len(texts) == 11
    write('display', name, bytes([flags]) + b''.join(t + b'\n' for t in texts) + struct.pack('<8i', *clear) + data)


def ana(name, flags, hdr, w, h, cx, cy, data):
    write('analysis_planes', name, bytes([flags]) + struct.pack('<5i', hdr, w, h, cx, cy) + data)


raw('cancel_32x32', 0, b'', b'', 2048, ramp(32, 32))
raw('answer_pair_header', 4, b'16 16', b'', 3260400, ramp(16, 16, hdr=88))
raw('answer_square', 4, b'20', b'', 1 << 40, ramp(20, 25))
raw('answer_too_large', 4, b'100 100', b'', 0, ramp(8, 8))
raw('answer_not_a_number', 4, b'12x', b'', 7, ramp(8, 8))
raw('drop_with_pitch', 1 | 4 | 8, b'24 24', b'0.1', 4762368, field(24, 24))
raw('drop_pitch_bad', 1 | 4 | 8, b'24 24', b'abc', 0, field(24, 24))
raw('drop_empty', 1, b'', b'', 0, b'')
for f in ['explicit_le', 'big_endian', 'implicit_le', 'truncated_value', 'deflated']:
    raw('dicom_' + f, 2 | 4, b'', b'', 0, fixture(f + '.dcm'))
raw('dicom_drop_explicit_le', 1 | 2 | 8, b'', b'0.15', 0, fixture('explicit_le.dcm'))

# Texts: EditHeader, EditFileSize, EditLLVL, EditULVL2, EditrawSizeX,
# EditrawSizeY, EditrawPosX, EditrawPosY, EditMF, EditRInterupt, EditRSlope.
c0 = [1, 0, 0, 0, 0, 0, 0, 0]
disp('field_64', 0, [b'0', b'8192', b'600', b'600', b'64', b'64', b'32', b'32', b'1', b'0', b'1'], c0, field(64, 64))
disp('enlarged_narrow', 8, [b'0', b'800', b'100', b'2000', b'20', b'20', b'10', b'10', b'-4', b'0', b'1'], c0,
     field(20, 20))
disp('reduced_header', 1 | 2, [b'10', b'', b'50', b'0', b'40', b'30', b'0', b'0', b'3', b'-1024', b'1'], c0,
     ramp(40, 30, hdr=10))
disp('rescale_on', 4, [b'0', b'', b'400', b'-500', b'32', b'32', b'16', b'16', b'2', b'-1024.5', b'0.75'], c0,
     ramp(32, 32))
disp('size_beyond_bytes', 0, [b'-8', b'', b'0', b'600', b'5000', b'5000', b'99999', b'-5', b'-17', b'0', b'1'], c0,
     ramp(10, 10))
disp('large_simple', 0, [b'0', b'', b'600', b'600', b'600', b'2', b'300', b'1', b'1', b'0', b'1'], c0, ramp(600, 2))
disp('bad_texts', 0, [b'x', b'', b'1e400', b'', b'', b'', b'', b'', b'0', b'', b''], c0, ramp(4, 4))
disp('flip_and_clear', 16 | 32 | 64, [b'0', b'', b'600', b'600', b'32', b'32', b'16', b'16', b'1', b'0', b'1'],
     [1, 0, 0, 32, 32, 0, 16, 16], field(32, 32))
disp('clear_reduced', 64 | 1, [b'2', b'', b'600', b'600', b'16', b'16', b'8', b'8', b'2', b'0', b'1'],
     [2, -5, -5, 600, 600, -100, 3, 3], field(16, 16, hdr=2))
disp('empty_file', 0, [b'0', b'0', b'600', b'600', b'0', b'0', b'0', b'0', b'1', b'0', b'1'], c0, b'')

ana('datamemory_64', 0, 0, 64, 64, 0, 0, field(64, 64))
ana('datamemory_signed_be', 4 | 8, 6, 40, 30, 0, 0, ramp(40, 30, hdr=6))
ana('datamemory_blank', 0, 0, 16, 16, 0, 0, bytes(512))
ana('datamemory_wide', 0, 0, 700, 3, 0, 0, ramp(700, 3))
ana('datadr_small_region', 1 | 16, 0, 260, 260, 130, 130, ramp(260, 260))
ana('datadr_region_outside', 1 | 16, 0, 64, 64, 32, 32, ramp(64, 64))
ana('datadr_drc', 2 | 8, 4, 50, 70, 0, 0, ramp(50, 70, hdr=4))
ana('refused_short', 0, 1, 16, 16, 0, 0, ramp(16, 16))
ana('refused_zero', 2, 0, 0, 0, 0, 0, ramp(4, 4))
ana('refused_huge', 1, 0, 2147483647, 2147483647, 0, 0, ramp(4, 4))
ana('refused_negative', 3, -2, 4, -4, 0, 0, ramp(4, 4))


def deid(name, flags, days, data):
    write('deidentify', name, bytes([flags]) + struct.pack('<h', days) + data)


# Flags: 1 shift dates, 2 keep device, 4 keep UIDs, 8 clean descriptors, 16 keep private.
for f in ['deid_explicit_le', 'deid_study_2', 'sequences', 'sequences_implicit', 'big_endian', 'jpeg_lossless',
          'nopreamble_0008', 'nopreamble_0002', 'nopreamble_0002_grouplength', 'anonymize_big_endian',
          'deid_truncated', 'deflated']:
    deid(f + '_basic', 0, 0, fixture(f + '.dcm'))
deid('deid_implicit_le_all', 31, -365, fixture('deid_implicit_le.dcm'))
deid('deid_big_endian_dates_device', 3, 1000, fixture('deid_big_endian.dcm'))
deid('deid_study_1_clean_uids', 12, 0, fixture('deid_study_1.dcm'))
deid('empty', 0, 0, b'')
