/*
 * Pins the one-shot SHA-256 to fixed digests, then uses it as the reference for the incremental
 * digest, and checks the reader of expected-dump files on good, malformed and missing input. An
 * incremental digest takes its bytes through `update` in pieces of any size, counts values and
 * newlines on the way, and gives its summary from `finish`, called once after the last piece. The
 * file-reading tests share a fixture that gives each test its own directory and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "digest.h"

namespace {

using sorvantel::DumpDigest;
using sorvantel::read_expected_dump;
using sorvantel::sha256_hex;

TEST(Sha256, KnownVectors) {
  struct Vector {
    std::string message;
    const char *digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths at the padding boundaries: the length field just fits (55),
      // or needs a block of its own (63, 64, 119); digests from coreutils sha256sum.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
  };
  for (const auto &vector : vectors)
    EXPECT_EQ(sha256_hex(vector.message), vector.digest) << "message of " << vector.message.size() << " bytes";
}

// Lengths around the 55/56/64-byte padding boundaries, fed in every way of
// cutting them in two: the digest must not depend on how the bytes arrive.
TEST(Sha256, DigestDoesNotDependOnHowTheInputIsCut) {
  // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 fills a block exactly,
  // while 56 bytes spill into a second one.
  for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string message;
    // Steps of 7 through 26 letters visit every letter before repeating, so neighbouring bytes
    // differ and a lost or misplaced one changes the digest.
    for (size_t i = 0; i < length; i++) message += (char)('a' + (i * 7) % 26);
    std::string whole = sha256_hex(message);
    // Cuts at 0 and at the full length hand `update` an empty piece, which must change nothing.
    // Length 1000 is cut at every 37th byte only, 28 places instead of 1001.
    for (size_t cut = 0; cut <= length; cut += (length > 130 ? 37 : 1)) {
      DumpDigest digest;
      digest.update(message.data(), cut);
      digest.update(message.data() + cut, length - cut);
      ASSERT_EQ(digest.finish().sha256, whole) << "length " << length << " cut at " << cut;
    }
  }
}

TEST(Sha256, SixtyFourByteBlocksFedByteByByte) {
  // 200 bytes are three full blocks and 8 bytes left over, so the internal buffer has to fill and
  // empty several times.
  std::string message(200, 'q');
  DumpDigest digest;
  for (char c : message) digest.update(&c, 1);
  EXPECT_EQ(digest.finish().sha256, sha256_hex(message));
}

TEST(DumpDigest, CountsSpacesAsValuesAndNewlinesAcrossChunks) {
  // Five spaces make five values and the empty last line still counts as a newline, so four. In
  // one-byte chunks every number is split between calls, so the length of the current run has to
  // carry over.
  std::string dump = "0.00 \n1.00 2.00 -nan \n3 \n\n";
  for (size_t chunk = 1; chunk <= dump.size(); chunk++) {
    DumpDigest digest;
    for (size_t at = 0; at < dump.size(); at += chunk)
      digest.update(dump.data() + at, std::min(chunk, dump.size() - at));
    EXPECT_EQ(digest.values(), 5u) << "chunk " << chunk;
    EXPECT_EQ(digest.newlines(), 4u) << "chunk " << chunk;
    EXPECT_EQ(digest.bytes(), dump.size());
    EXPECT_EQ(digest.longest_run(), 4u) << "chunk " << chunk;  // "-nan"
    sorvantel::DumpSummary summary = digest.finish();
    EXPECT_EQ(summary.sha256, sha256_hex(dump)) << "chunk " << chunk;
    EXPECT_EQ(summary.values, 5u);
    EXPECT_EQ(summary.newlines, 4u);
  }
}

class ExpectedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("sorvantel-expected-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::string write(const std::string &text) {
    // Each call in a test overwrites the same file, so only the text written last can be read
    // back.
    auto path = directory_ / "program.txt";
    std::ofstream(path) << text;
    return path.string();
  }
  std::filesystem::path directory_;
};

TEST_F(ExpectedFile, ReadsTheThreeLines) {
  auto expected = read_expected_dump(
      write("sha256 8897E64FC9223E4CA6158A7FF06CA89D016C1587030D2C067FCECD3FFFBD816D\nvalues 1048576\nnewlines 52430\n"));
  // The file has the digest in capitals and the reader lowers it, so it can be compared directly
  // with the lower-case output of `sha256_hex`.
  EXPECT_EQ(expected.sha256, "8897e64fc9223e4ca6158a7ff06ca89d016c1587030d2c067fcecd3fffbd816d");
  EXPECT_EQ(expected.values, 1048576u);
  EXPECT_EQ(expected.newlines, 52430u);
}

TEST_F(ExpectedFile, MalformedOrIncompleteFilesAreErrorsNamingTheFile) {
  // A valid first line, so the cases that start with it can fail only for what follows: a missing
  // line, a word, a negative count, a second number or an unknown fourth line.
  const std::string digest = "sha256 " + std::string(64, 'a') + "\n";
  const std::string cases[] = {
      "",
      digest + "values 3\n",                                    // no newlines line
      "sha256 abc\nvalues 3\nnewlines 1\n",                     // short digest
      "sha256 " + std::string(64, 'g') + "\nvalues 3\nnewlines 1\n",
      digest + "values three\nnewlines 1\n",
      digest + "values -3\nnewlines 1\n",
      digest + "values 3 4\nnewlines 1\n",
      digest + "values 3\nnewlines 1\nlines 2\n",
  };
  for (const auto &text : cases) {
    std::string path = write(text);
    try {
      read_expected_dump(path);
      // This records a failure without leaving the loop, so the remaining cases still run. An
      // exception of another type is not caught below and fails the test.
      ADD_FAILURE() << "accepted:\n" << text;
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

TEST_F(ExpectedFile, MissingFileIsAnError) {
  // The directory exists but nothing was written to it, so the absent file is the only possible
  // cause of the error.
  auto path = (directory_ / "absent.txt").string();
  try {
    read_expected_dump(path);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

}  // namespace
