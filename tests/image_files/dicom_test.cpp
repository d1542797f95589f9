// DICOM files: valid DX "For Presentation" objects by an outside validator,
// pixels and attributes as DCMTK and dcmdump see them, fresh UIDs, and the
// files the reader refuses.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "image_test_support.h"
#include "text_files.h"
#include "written_image_fixture.h"

namespace ostrel::image_files {
namespace {

namespace fs = std::filesystem;
using test::kSmallShape;

// Holds what the refusal test shows a DICOM request needs: pitch, details, orientation and
// laterality. Tests start here and change only what they are about. The time set here comes back
// as 20240307 and 140509 in the attribute test.
WriteOptions dicomOptions(const FrameShape& shape = kSmallShape) {
    WriteOptions options;
    options.format = ImageFormat::Dicom;
    options.shape = shape;
    options.pixelPitchMm = 0.139;
    options.acquired = platform::LocalDateTime{2024, 3, 7, 14, 5, 9};
    options.dicom = DicomDetails{};
    // The C++ string holds L\F, two values parted by DICOM's separator: rows run towards the
    // patient's left, columns towards the feet.
    options.dicom->patientOrientation = "L\\F";
    options.dicom->imageLaterality = "U";
    return options;
}

// Adds patient and study values to the required ones, which come along with the copy from
// dicomOptions(). 19800229 is a real leap day, so a check of the birth date has to accept it.
DicomDetails filledDetails() {
    DicomDetails d = *dicomOptions().dicom;
    d.patientName = "Doe^Jane";
    d.patientId = "P-0042";
    d.patientBirthDate = "19800229";
    d.patientSex = "F";
    d.studyId = "S17";
    d.accessionNumber = "A2024-17";
    d.referringPhysicianName = "Smith^John";
    d.studyDescription = "Chest PA";
    d.institutionName = "Test Hospital";
    d.stationName = "DR1";
    d.operatorsName = "Operator^One";
    d.detectorId = "SN123456";
    return d;
}

// Joins all values of an attribute with backslashes, so a pair such as the pixel spacing compares
// as one string. The status is dropped: a missing attribute and an empty one both give "", and
// tests that must tell them apart ask tagExists.
std::string attribute(DcmItem& dataset, const DcmTagKey& tag) {
    OFString value;
    dataset.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

// The file object owns the dataset, so references and pixel pointers taken from it last only as
// long as this struct.
struct LoadedDicom {
    DcmFileFormat file;
    DcmDataset& dataset() { return *file.getDataset(); }
};

// A failed load is recorded by EXPECT but does not stop the test; the caller still gets an object.
std::unique_ptr<LoadedDicom> load(const fs::path& path) {
    auto loaded = std::make_unique<LoadedDicom>();
    EXPECT_TRUE(loaded->file.loadFile(path.c_str()).good()) << path;
    return loaded;
}

class DicomFileTest : public test::WrittenImageTest {
protected:
    DicomFileTest() : WrittenImageTest("image.dcm") {}
};

TEST_F(DicomFileTest, PassesTheValidatorWithAndWithoutDetails) {
    WriteOptions bare = dicomOptions();
    WriteOptions unknownTime = dicomOptions();
    // Without a time the writer has no study date to give, and the file must still satisfy the
    // validator.
    unknownTime.acquired.reset();
    WriteOptions filled = dicomOptions();
    filled.dicom = filledDetails();
    WriteOptions accented = filled;
    // Letters outside ASCII need a character set named in the file, which plain ASCII text does
    // not.
    accented.dicom->patientName = "Müller^Zoë";
    accented.dicom->institutionName = "Hôpital Saint-Éloi";
    WriteOptions deflated = filled;  // the TIFF option must not leak into DICOM
    deflated.tiffCompression = TiffCompression::Deflate;
    const std::vector<std::pair<const char*, WriteOptions>> cases = {
        {"bare", bare}, {"no time", unknownTime}, {"filled", filled}, {"accented", accented}, {"deflate", deflated}};
    for (const auto& [name, options] : cases) {
        const fs::path path = written(options, std::string(name) + ".dcm");
        // No value means the validator is not installed, while an empty string means it ran and
        // found no errors. The skip ends the whole test, not just this case.
        const auto errors = test::dicomValidatorErrors(path);
        if (!errors) {
            GTEST_SKIP() << "dciodvfy (Debian package dicom3tools) is not installed";
        }
        EXPECT_EQ(*errors, "") << name;
    }
}

// Reads one file in two ways, through the DCMTK library in this process and through the dcmdump
// program, and compares both with the frame that was written.
TEST_F(DicomFileTest, PixelsAndAttributesAreWhatDcmtkAndDcmdumpRead) {
    WriteOptions options = dicomOptions();
    options.dicom = filledDetails();
    const fs::path path = written(options);

    auto loaded = load(path);
    DcmDataset& ds = loaded->dataset();
    EXPECT_EQ(ds.getOriginalXfer(), EXS_LittleEndianExplicit);
    // Will point into the dataset's own memory, so `loaded` has to outlive it.
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
    // Must stop the test on a mismatch, because the memcmp below reads frame_.size() samples of
    // two bytes from the file's pixels.
    ASSERT_EQ(count, frame_.size());
    EXPECT_EQ(std::memcmp(pixels, frame_.data(), frame_.size() * 2), 0);

    // Rows and columns are those of kSmallShape. With 16 bits stored from bit 0, the high bit is
    // 15. The window centre is (0 + 65535) / 2 = 32767.5 and its width counts both ends: 65535 - 0
    // + 1 = 65536.
    const std::vector<std::pair<DcmTagKey, std::string>> expected = {
        {DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation},
        {DCM_Modality, "DX"},
        {DCM_PresentationIntentType, "FOR PRESENTATION"},
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_Rows, "64"},
        {DCM_Columns, "96"},
        {DCM_BitsAllocated, "16"},
        {DCM_BitsStored, "16"},
        {DCM_HighBit, "15"},
        {DCM_PixelRepresentation, "0"},
        {DCM_ManufacturerModelName, "Ostrel Master"},
        {DCM_StudyDate, "20240307"},
        {DCM_StudyTime, "140509"},
        {DCM_ContentDate, "20240307"},
        {DCM_AcquisitionTime, "140509"},
        {DCM_ImagerPixelSpacing, "0.139\\0.139"},
        {DCM_PatientName, "Doe^Jane"},
        {DCM_PatientID, "P-0042"},
        {DCM_PatientBirthDate, "19800229"},
        {DCM_AccessionNumber, "A2024-17"},
        {DCM_DetectorID, "SN123456"},
        {DCM_PatientOrientation, "L\\F"},
        {DCM_ImageLaterality, "U"},
        // The window spans the frame's own range, 0 to 65535.
        {DCM_WindowCenter, "32767.5"},
        {DCM_WindowWidth, "65536"},
    };
    for (const auto& [tag, value] : expected) {
        EXPECT_EQ(attribute(ds, tag), value) << DcmTag(tag).getTagName();
    }

    // Comes after the library checks, so a machine without the program still runs those before the
    // skip.
    const auto dcmdump = test::findProgram("dcmdump");
    if (!dcmdump) {
        GTEST_SKIP() << "dcmdump (Debian package dcmtk) is not installed";
    }
    const fs::path dumpFolder = temp_.path() / "dump";
    fs::create_directory(dumpFolder);
    // +W makes dcmdump write the pixel data as a raw little-endian file into the folder, which has
    // to exist already. It picks the file name itself, hence the listing below.
    const test::ToolRun run = test::runTool(*dcmdump, {"+W", dumpFolder.string(), path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // (0028,0010) is Rows and (0028,0011) is Columns; a swapped pair would show here.
    EXPECT_NE(run.output.find("(0028,0010) US 64"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(0028,0011) US 96"), std::string::npos) << run.output;
    const std::vector<std::string> dumped = test::filesIn(dumpFolder);
    ASSERT_EQ(dumped.size(), 1u);
    const std::string bytes = ostrel::test::readText(dumpFolder / dumped.front());
    // 64 x 96 samples of two bytes make 12288 bytes. The size is settled first so that the memcmp
    // stays within both buffers.
    ASSERT_EQ(bytes.size(), frame_.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), frame_.data(), bytes.size()), 0);
}

// The linear image goes out as a DX image "For Processing": its own SOP class, in the file's meta header too, and
// no window, which only an image for presentation may carry.
TEST_F(DicomFileTest, AnImageForProcessingSaysSoAndPassesTheValidator) {
    WriteOptions options = dicomOptions();
    options.forProcessing = true;
    const fs::path path = written(options, "linear.dcm");
    auto loaded = load(path);
    DcmDataset& ds = loaded->dataset();
    EXPECT_EQ(attribute(ds, DCM_SOPClassUID), UID_DigitalXRayImageStorageForProcessing);
    EXPECT_EQ(attribute(ds, DCM_PresentationIntentType), "FOR PROCESSING");
    EXPECT_FALSE(ds.tagExists(DCM_WindowCenter));
    EXPECT_FALSE(ds.tagExists(DCM_WindowWidth));
    // The class stands in the meta header and again in the dataset, and the two must agree.
    EXPECT_EQ(attribute(*loaded->file.getMetaInfo(), DCM_MediaStorageSOPClassUID),
              UID_DigitalXRayImageStorageForProcessing);
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
    ASSERT_EQ(count, frame_.size());
    EXPECT_EQ(std::memcmp(pixels, frame_.data(), frame_.size() * 2), 0);

    // Left to the end so that the checks above run even where the validator is missing.
    const auto errors = test::dicomValidatorErrors(path);
    if (!errors) {
        GTEST_SKIP() << "dciodvfy (Debian package dicom3tools) is not installed";
    }
    EXPECT_EQ(*errors, "");
}

// Some attributes must be present in a DX image even when their value is unknown, others may be
// left out. The loop covers the first kind, the lines after it the second.
TEST_F(DicomFileTest, PatientAndStudyAttributesAreEmptyWhenNotGiven) {
    auto loaded = load(written(dicomOptions()));
    DcmDataset& ds = loaded->dataset();
    for (const DcmTagKey& tag : {DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
                                 DCM_ReferringPhysicianName, DCM_StudyID, DCM_AccessionNumber}) {
        // Both checks are needed: the first fails if the attribute was dropped, the second if a
        // placeholder was written into it.
        EXPECT_TRUE(ds.tagExists(tag)) << DcmTag(tag).getTagName();
        EXPECT_FALSE(ds.tagExistsWithValue(tag)) << DcmTag(tag).getTagName();
    }
    EXPECT_FALSE(ds.tagExists(DCM_InstitutionName));
    // Needed only for text beyond ASCII, and these options hold none.
    EXPECT_FALSE(ds.tagExists(DCM_SpecificCharacterSet));
}

TEST_F(DicomFileTest, EveryImageGetsFreshUidsUnderItsRoot) {
    WriteOptions ownRoot = dicomOptions();
    ownRoot.uidRoot = "1.2.826.0.1.99";
    // The first two files come from equal options, so a difference between their UIDs can come
    // only from the writer.
    const std::vector<std::pair<fs::path, std::string>> files = {
        {written(dicomOptions(), "a.dcm"), std::string(kDefaultUidRoot)},
        {written(dicomOptions(), "b.dcm"), std::string(kDefaultUidRoot)},
        {written(ownRoot, "c.dcm"), ownRoot.uidRoot},
    };
    // Shared by all files and all three kinds of UID, so nine different values are expected in the
    // end.
    std::set<std::string> seen;
    for (const auto& [path, root] : files) {
        auto loaded = load(path);
        const std::vector<std::pair<DcmTagKey, std::string>> uids = {
            {DCM_StudyInstanceUID, root + ".1.2."},
            {DCM_SeriesInstanceUID, root + ".1.3."},
            {DCM_SOPInstanceUID, root + ".1.4."},
        };
        for (const auto& [tag, prefix] : uids) {
            const std::string uid = attribute(loaded->dataset(), tag);
            // rfind from position 0 can match only at the very start, which makes this a test for
            // the prefix.
            EXPECT_EQ(uid.rfind(prefix, 0), 0u) << uid;
            // DICOM limits a UID to 64 characters.
            EXPECT_LE(uid.size(), 64u);
            EXPECT_TRUE(seen.insert(uid).second) << "repeated " << uid;
        }
        DcmMetaInfo& meta = *loaded->file.getMetaInfo();
        OFString mediaInstance;
        meta.findAndGetOFString(DCM_MediaStorageSOPInstanceUID, mediaInstance);
        // The instance UID also stands twice, and a fresh one made for each place would break the
        // match.
        EXPECT_EQ(mediaInstance.c_str(), attribute(loaded->dataset(), DCM_SOPInstanceUID));
    }
}

// A plain function pointer, so the lambdas in the table cannot capture anything.
struct RefusedCase {
    const char* name;
    void (*change)(WriteOptions&);
};

TEST_F(DicomFileTest, RefusesIncompleteOrInvalidRequestsWithoutWritingAFile) {
    // Each entry breaks one rule. "LR\\F" names both ends of one axis in a single value, a
    // backslash would split the name into two values, a DICOM date has no hyphens, the study ID
    // has 17 characters where 16 are allowed, and a UID component may not start with 0.
    const std::vector<RefusedCase> cases = {
        {"no pitch", [](WriteOptions& o) { o.pixelPitchMm.reset(); }},
        {"no details", [](WriteOptions& o) { o.dicom.reset(); }},
        {"no orientation", [](WriteOptions& o) { o.dicom->patientOrientation.clear(); }},
        {"orientation on one axis", [](WriteOptions& o) { o.dicom->patientOrientation = "LR\\F"; }},
        {"orientation letter", [](WriteOptions& o) { o.dicom->patientOrientation = "X\\F"; }},
        {"one direction", [](WriteOptions& o) { o.dicom->patientOrientation = "L"; }},
        {"no laterality", [](WriteOptions& o) { o.dicom->imageLaterality.clear(); }},
        {"laterality", [](WriteOptions& o) { o.dicom->imageLaterality = "left"; }},
        {"sex", [](WriteOptions& o) { o.dicom->patientSex = "female"; }},
        {"second name value", [](WriteOptions& o) { o.dicom->patientName = "Doe^Jane\\Roe^Richard"; }},
        {"birth date", [](WriteOptions& o) { o.dicom->patientBirthDate = "1980-02-29"; }},
        {"long study id", [](WriteOptions& o) { o.dicom->studyId = "12345678901234567"; }},
        {"uid root letters", [](WriteOptions& o) { o.uidRoot = "1.2.abc"; }},
        {"uid root leading zero", [](WriteOptions& o) { o.uidRoot = "1.02.3"; }},
        {"uid root too long", [](WriteOptions& o) { o.uidRoot = "1.2.826.0.1.3680043.9.99999"; }},
    };
    for (const RefusedCase& c : cases) {
        // Starts afresh from accepted options, so a refusal is due to this case's change alone.
        WriteOptions options = dicomOptions();
        c.change(options);
        const FileResult result = writeImageFile(temp_.path() / "refused.dcm", frame_, options);
        EXPECT_FALSE(result) << c.name;
        EXPECT_FALSE(result.message.empty()) << c.name;
        // Looks at the whole folder, so a leftover under another name counts as well as
        // refused.dcm.
        EXPECT_TRUE(test::filesIn(temp_.path()).empty()) << c.name;
    }
}

// The reader takes any uncompressed transfer syntax and refuses what it
// cannot turn into the frame, each with its reason.
class DicomReadTest : public DicomFileTest {
protected:
    ReadOptions read_{ImageFormat::Dicom, kSmallShape};
    // The reader fills a buffer the caller has already sized, one sample for each pixel of the
    // shape.
    std::vector<std::uint16_t> back_ = std::vector<std::uint16_t>(kSmallShape.pixels());

    // Our file, changed by `change`, saved again in `transfer`.
    fs::path variant(const std::string& name, void (*change)(DcmDataset&),
                     E_TransferSyntax transfer = EXS_LittleEndianExplicit) {
        DcmFileFormat file;
        EXPECT_TRUE(file.loadFile(written(dicomOptions(), "source.dcm").c_str()).good());
        // Edits the dataset before it is encoded again, so the saved file carries the change.
        change(*file.getDataset());
        const fs::path path = temp_.path() / name;
        if (transfer == EXS_RLELossless) {
            DcmRLEEncoderRegistration::registerCodecs();
            // DCMTK needs the codec registered and the compressed form made before saving, since
            // saveFile does not compress by itself.
            EXPECT_TRUE(file.getDataset()->chooseRepresentation(transfer, nullptr).good());
        }
        EXPECT_TRUE(file.saveFile(path.c_str(), transfer).good());
        return path;
    }
};

TEST_F(DicomReadTest, ReadsEveryUncompressedTransferSyntax) {
    for (const E_TransferSyntax transfer :
         {EXS_LittleEndianImplicit, EXS_BigEndianExplicit, EXS_LittleEndianExplicit}) {
        const fs::path path = variant(
            "other.dcm", [](DcmDataset&) {}, transfer);
        // Wipes the result of the previous pass; otherwise a reader that left the buffer alone
        // would still match the frame.
        std::fill(back_.begin(), back_.end(), 0x5A5A);
        const FileResult result = readImageFile(path, back_, read_);
        ASSERT_TRUE(result) << DcmXfer(transfer).getXferName() << ": " << result.message;
        EXPECT_EQ(back_, frame_) << DcmXfer(transfer).getXferName();
    }
}

TEST_F(DicomReadTest, KeepsOnlyTheStoredBits) {
    // Changes only the description, so the samples in the file keep their upper four bits and the
    // reader has to mask them: 0xABCD must come back as 0x0BCD.
    const fs::path path = variant("12bit.dcm", [](DcmDataset& ds) {
        ds.putAndInsertUint16(DCM_BitsStored, 12);
        ds.putAndInsertUint16(DCM_HighBit, 11);
    });
    ASSERT_TRUE(readImageFile(path, back_, read_));
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        ASSERT_EQ(back_[i], frame_[i] & 0x0FFF) << i;
    }
}

struct UnreadableCase {
    const char* name;
    void (*change)(DcmDataset&);
    E_TransferSyntax transfer;
    const char* reason;  // a part of the message
};

TEST_F(DicomReadTest, RefusesImagesItCannotTakeAndSaysWhy) {
    // Changing the rows or the bits allocated also makes the pixel data the wrong length, so these
    // cases expect the reader to name the more telling reason, not the byte count. The size is
    // given as columns x rows.
    const std::vector<UnreadableCase> cases = {
        {"compressed", [](DcmDataset&) {}, EXS_RLELossless, "compressed"},
        {"inverted grey", [](DcmDataset& ds) { ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME1"); },
         EXS_LittleEndianExplicit, "MONOCHROME1"},
        {"8 bits", [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_BitsAllocated, 8); }, EXS_LittleEndianExplicit,
         "bits"},
        {"signed", [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_PixelRepresentation, 1); }, EXS_LittleEndianExplicit,
         "signed"},
        {"other size", [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_Rows, 32); }, EXS_LittleEndianExplicit,
         "96 x 32"},
        {"two frames", [](DcmDataset& ds) { ds.putAndInsertString(DCM_NumberOfFrames, "2"); }, EXS_LittleEndianExplicit,
         "frames"},
        {"short pixel data",
         [](DcmDataset& ds) {
             // Gives 3072 samples where the shape needs 6144. DCMTK copies the array, so the
             // vector may go when the lambda returns.
             const std::vector<Uint16> half(kSmallShape.pixels() / 2, 7);
             ds.putAndInsertUint16Array(DCM_PixelData, half.data(), static_cast<unsigned long>(half.size()));
         },
         EXS_LittleEndianExplicit, "bytes"},
        {"no pixels", [](DcmDataset& ds) { delete ds.remove(DCM_PixelData); }, EXS_LittleEndianExplicit, "no image"},
    };
    for (const UnreadableCase& c : cases) {
        const fs::path path = variant(std::string(c.name) + ".dcm", c.change, c.transfer);
        const FileResult result = readImageFile(path, back_, read_);
        EXPECT_FALSE(result) << c.name;
        // A refusal alone is not enough: the message must hold the expected words, or the file may
        // have been turned down for something else.
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
    }
}

}  // namespace
}  // namespace ostrel::image_files
