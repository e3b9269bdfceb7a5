// Commands on compressed and deflated files: the decoded words are the image
// every command works on, and what they write is a file other DICOM readers
// take. The phantoms are compressed here by DCMTK (installed by
// scripts/deps.sh), so their measurement lists can be compared with the
// uncompressed ones.
#include "cli/args.h"
#include "cli/commands.h"
#include "util/file_io.h"
#include "viewer/dicom/parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

std::string codecFixture(const std::string& name) {
    return std::string(KELO_TEST_DATA_DIR) + "/dicom/codecs/" + name + ".dcm";
}

std::string run(int (*fn)(Args&, std::ostream&), std::vector<std::string> argv) {
    Args args(std::move(argv));
    std::ostringstream os;
    EXPECT_EQ(fn(args, os), 0);
    return os.str();
}

// Runs a tool; its output in `out`.
int shell(const std::string& command, std::string* out = nullptr) {
    const std::string capture = fs::temp_directory_path() / ("kelo_decoded_shell_" + std::to_string(::getpid()));
    const int code = std::system((command + " > " + capture + " 2>&1").c_str());
    if (out) {
        const auto bytes = readFileBytes(capture);
        out->assign(bytes.begin(), bytes.end());
    }
    fs::remove(capture);
    return code;
}

class DecodedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelo_decoded_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(DecodedFiles, InfoTellsWhoDecoded) {
    const std::string jpegls = run(runInfo, {codecFixture("jpegls_lossless")});
    EXPECT_NE(jpegls.find("transfer_syntax: JPEG-LS Lossless Image Compression\r\n"), std::string::npos);
    EXPECT_NE(jpegls.find("compressed: 1\r\ndecoded: 1\r\ndecoder: GDCM 3."), std::string::npos) << jpegls;
    EXPECT_NE(jpegls.find("width: 64\r\nheight: 48\r\n"), std::string::npos);
    const std::string deflated = run(runInfo, {codecFixture("deflated16")});
    EXPECT_NE(deflated.find("decoded: 1\r\ndecoder: zlib "), std::string::npos) << deflated;
    const std::string failed = run(runInfo, {codecFixture("mpeg2")});
    EXPECT_NE(failed.find("compressed: 1\r\ndecoded: 0\r\n"), std::string::npos) << failed;
    // Files read as stored keep their lines as they were.
    EXPECT_EQ(run(runInfo, {codecFixture("source16")}).find("decoded"), std::string::npos);
}

// "SaveROIarea(raw)" of the command line writes the decoded words: the same
// bytes as from the uncompressed source, for each lossless syntax.
TEST_F(DecodedFiles, RoiDumpWritesTheDecodedWords) {
    run(runRoiDump, {codecFixture("source16"), "--roi", "20", "30", "16", "8", "-o", path("source.raw")});
    const auto expected = readFileBytes(path("source.raw"));
    ASSERT_EQ(expected.size(), 16u * 8u * 2u);
    for (const char* name : {"jpeg_lossless_sv1", "jpegls_lossless", "j2k_lossless", "rle", "deflated16"}) {
        run(runRoiDump, {codecFixture(name), "--roi", "20", "30", "16", "8", "-o", path("roi.raw")});
        EXPECT_EQ(readFileBytes(path("roi.raw")), expected) << name;
    }
    // 8-bit samples arrive as words: low byte the sample, high byte zero.
    run(runRoiDump, {codecFixture("jpeg_lossless_8bit"), "--roi", "20", "30", "16", "8", "-o", path("8.raw")});
    run(runRoiDump, {codecFixture("source8"), "--roi", "20", "30", "16", "8", "-o", path("8n.raw")});
    const auto eight = readFileBytes(path("8.raw"));
    EXPECT_EQ(eight, readFileBytes(path("8n.raw")));
    ASSERT_EQ(eight.size(), 256u);
    for (std::size_t i = 1; i < eight.size(); i += 2) EXPECT_EQ(eight[i], 0) << i;
}

// `kelo drc` on a compressed input writes an uncompressed explicit VR little
// endian file: the same file whichever syntax the input had, with the
// input's elements, read back by DCMTK and pydicom as such.
TEST_F(DecodedFiles, DrcOnACompressedInputWritesAnUncompressedFile) {
    const std::vector<std::string> settings{"--radius", "2", "--upper", "3000", "--factor-u", "5",
                                            "--lower", "100", "--factor-l", "3.5"};
    const auto drc = [&](const std::string& in, const std::string& out) {
        std::vector<std::string> argv{in, "-o", out};
        argv.insert(argv.end(), settings.begin(), settings.end());
        run(runDrc, argv);
        return readFileBytes(out);
    };
    const auto fromRle = drc(codecFixture("rle"), path("rle_p.dcm"));
    const auto fromJpegLs = drc(codecFixture("jpegls_lossless"), path("jpegls_p.dcm"));
    const auto fromSource = drc(codecFixture("source16"), path("source_p.dcm"));

    const dicom::Dictionary dictionary;
    const auto written = dicom::parseDicom(fromRle, dictionary);
    ASSERT_EQ(written.outcome, dicom::ParseOutcome::PixelData);
    EXPECT_EQ(written.transferSyntaxUid, "1.2.840.10008.1.2.1");
    EXPECT_FALSE(written.compressed);
    EXPECT_EQ(written.bitsAllocatedText, "16");
    EXPECT_EQ(written.memoText, dicom::parseDicom(readFileBytes(codecFixture("rle")), dictionary).memoText);
    ASSERT_EQ(fromRle.size() - static_cast<std::size_t>(*written.pixelOffset), 64u * 48u * 2u);
    // The same pixels as the DRC of the uncompressed source.
    const std::vector<std::uint8_t> pixels(fromRle.begin() + *written.pixelOffset, fromRle.end());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), fromSource.end() - static_cast<long>(pixels.size())));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), fromJpegLs.end() - static_cast<long>(pixels.size())));

    std::string dump;
    ASSERT_EQ(shell("dcmdump -q " + path("rle_p.dcm"), &dump), 0) << dump;
    EXPECT_NE(dump.find("=LittleEndianExplicit"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(7fe0,0010) OW"), std::string::npos) << dump;
    EXPECT_NE(dump.find("# 6144, 1 PixelData"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0100) US 16"), std::string::npos) << dump;
    std::string py;
    // pydicom, without numpy: the elements and the raw pixel words.
    ASSERT_EQ(shell("/usr/bin/python3 -c \"import pydicom, sys; d = pydicom.dcmread(sys.argv[1]); p = d.PixelData; "
                    "print(d.file_meta.TransferSyntaxUID, d.Rows, d.Columns, d.BitsAllocated, len(p), "
                    "int.from_bytes(p[654:656], 'little'))\" " +
                        path("rle_p.dcm"),
                    &py),
              0)
        << py;
    const std::size_t at = 2 * (5 * 64 + 7);  // = 654
    EXPECT_EQ(py, "1.2.840.10008.1.2.1 48 64 16 6144 " + std::to_string(pixels[at] | (pixels[at + 1] << 8)) + "\n");
}

// The phantoms, written compressed losslessly by DCMTK, give the same
// measurement lists as written uncompressed. Each compressed copy keeps the
// name of its source (in a folder of its own), since the lists carry it.
TEST_F(DecodedFiles, CompressedPhantomsMeasureAsUncompressed) {
    const auto compress = [&](const std::string& tool, const std::string& name, const std::string& folder) {
        fs::create_directories(dir_ / folder);
        std::string log;
        EXPECT_EQ(shell(tool + " " + path(name) + " " + path(folder + "/" + name), &log), 0) << log;
        return path(folder + "/" + name);
    };
    const auto same = [&](int (*fn)(Args&, std::ostream&), const std::string& name, const std::string& packed,
                          std::vector<std::string> options) {
        std::vector<std::string> a{path(name)};
        std::vector<std::string> b{packed};
        a.insert(a.end(), options.begin(), options.end());
        b.insert(b.end(), options.begin(), options.end());
        const std::string expected = run(fn, a);
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(run(fn, b), expected) << packed;
    };

    run(runPhantom, {"slit", "-o", path("slit.dcm"), "--size", "256", "64", "--noise", "5"});
    for (const auto& packed : {compress("dcmcjpls", "slit.dcm", "ls"), compress("dcmcrle", "slit.dcm", "rle")})
        same(runMtfPsf, "slit.dcm", packed, {"--roi", "127", "31", "256", "64", "--pixel-size", "0.1"});

    run(runPhantom, {"flat", "-o", path("flat.dcm"), "--size", "256", "256"});
    const std::string flat = compress("dcmcjpeg +e1", "flat.dcm", "jpeg");
    same(runNps1d, "flat.dcm", flat, {"--roi", "127", "127", "256", "256", "--pixel-size", "0.1"});
    same(runNps2d, "flat.dcm", flat, {"--center", "128", "128", "--pixel-size", "0.1"});

    run(runPhantom, {"chart", "-o", path("chart.dcm")});
    same(runChartMtf, "chart.dcm", compress("dcmcjpls", "chart.dcm", "ls"), {"--pixel-size", "0.1"});
}

}  // namespace
}  // namespace kelo::cli
