// The TIFF and DICOM copies of a saved image: written beside the raw file with its pixels, named by the raw file's
// name, and never at the raw file's expense when they cannot be written.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "chain_fixture.h"
#include "extra_formats_stage.h"
#include "image_file.h"
#include "output_settings.h"
#include "saved_image_path.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using image_files::ImageFormat;

// The settings go through the parser as text, as they would from the console's settings, and a
// test can then alter single fields of the result. In C++ source "L\\F" is L\F, two values parted
// by DICOM's backslash.
platform::OutputSettings allThree() {
    return platform::parseOutputSettings({.formats = "raw,tiff,dicom",
                                          .pixelPitchMm = "0.139",
                                          .patientOrientation = "L\\F",
                                          .imageLaterality = "U",
                                          .institutionName = "Test Clinic"});
}

// The console's acquisition line-up with the copies: correction, save, extra formats, display.
class ExtraFormatsTest : public ChainFixture {
protected:
    void SetUp() override {
        // A Pattern frame still needs the bright and dark files, or the acquisition ends with 1
        // before anything is saved.
        writeCalibrationSet({{4000, noisyFrame(2, 4200, 300)}}, noisyFrame(3, 200, 20));
        // Pattern frames are only rotated, so every file holds a known frame.
        controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
        // A turned frame differs from the received one, so a copy made from the unrotated pixels
        // would be noticed.
        targets_.rotation = 1;
        frame_ = noisyFrame(4, 3000, 2500);
    }

    // Has to be called once, before the first acquisition of a test: it creates the stage that
    // acquireWithCopies waits for. A second call would append correction, save and display to the
    // line-up again.
    void useOutput(const platform::OutputSettings& settings) {
        // Reports from the writer's thread wait here until the test thread runs them, as the console's event loop
        // would.
        auto post = [this](std::function<void()> report) {
            // The writer's thread adds reports here while the test thread may be taking them out.
            std::lock_guard lock(postedMutex_);
            posted_.push_back(std::move(report));
        };
        extras_ = std::make_unique<correction::ExtraFormatsStage>(context_, settings, post);
        // The order of the list is the order of the run. The copies come after the save and before
        // the display, so the raw file is dealt with first. The list names its element type
        // because the four addresses have different types.
        for (FrameStage* stage : std::initializer_list<FrameStage*>{&correction_, &save_, extras_.get(), &display_}) {
            lineUp_.append(CaptureMode::Acquisition, *stage);
        }
    }
    // Acquires one frame and returns only when its copies are finished and their reports have run.
    // The result is the handler's alone, so a copy that fails does not change it.
    int acquireWithCopies(const Frame& acquired) {
        const int result = acquireThrough(lineUpHandler_, acquired);
        // Waiting must come first: a report posted after the queue was emptied would stay there,
        // and its box would be missing from the checks.
        extras_->waitIdle();
        runPostedReports();
        return result;
    }
    void runPostedReports() {
        std::vector<std::function<void()>> reports;
        {
            std::lock_guard lock(postedMutex_);
            // The reports are swapped out under the lock and run without it. A report that posted
            // another would otherwise block on the mutex its own thread holds; such a report waits
            // for the next call.
            reports.swap(posted_);
        }
        for (auto& report : reports) {
            report();
        }
    }
    // Reads with the format given outright, so a file of another kind under the right name does
    // not pass. A failed read marks the test as failed but still returns a frame, and the test
    // goes on.
    Frame readBack(const std::string& logical, ImageFormat format) const {
        Frame pixels(kFramePixels);
        image_files::ReadOptions options;
        options.format = format;
        const image_files::FileResult result = image_files::readImageFile(host(logical), pixels, options);
        EXPECT_TRUE(result) << logical << ": " << result.message;
        return pixels;
    }
    std::vector<std::string> driveC() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_.path() / "C")) {
            names.push_back(entry.path().filename());
        }
        // Sorted because directory iteration promises no order.
        std::sort(names.begin(), names.end());
        return names;
    }

    Frame frame_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    // Declared after the mutex and the queue, so it is destroyed before them. Its thread may still
    // post reports while it finishes, and both must exist until then.
    std::unique_ptr<correction::ExtraFormatsStage> extras_;
    FrameStages lineUp_;
    // The reception is tied to the line-up while that is still empty; useOutput appends the stages
    // later. The line-up must stay declared above it, and the reception above the handler, since
    // members are built in that order.
    ImageReception lineUpReception_{context_, targets_, lineUp_};
    DetectorEventHandler lineUpHandler_{context_, targets_, targets_, lineUpReception_};
};

// Only an ending .raw in the last part of the path is replaced, in capitals or not, and only when
// a name stands before it. In C:\old.raw\x the .raw belongs to a folder, and C:\.raw has nothing
// before it, so both get the new ending appended.
TEST(ExtraFormatNameTest, ReplacesARawEndingOrAppends) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\newimage.raw", "C:\\newimage.tif"},
        {"C:\\Images\\SCAN.RAW", "C:\\Images\\SCAN.tif"},
        {"C:\\scan", "C:\\scan.tif"},
        {"C:\\scan.bin", "C:\\scan.bin.tif"},
        {"C:\\scan.tif", "C:\\scan.tif.tif"},  // never the raw file's own name
        {"C:\\.raw", "C:\\.raw.tif"},
        {"C:\\old.raw\\x", "C:\\old.raw\\x.tif"},
        {"C:\\a/b.raw", "C:\\a/b.tif"},
        {"newimage.raw", "newimage.tif"},
    };
    for (const auto& [raw, copy] : cases) {
        EXPECT_EQ(correction::extraFormatPath(raw, ".tif"), copy) << raw;
    }
}

TEST_F(ExtraFormatsTest, WritesTiffAndDicomBesideTheRawFileWithItsPixels) {
    // The same frame through the line-up without copies first: the raw file must not change by a byte.
    ASSERT_EQ(acquire(frame_), 0);
    const std::vector<std::uint8_t> rawOnly = readBytes(savedHost());
    ASSERT_EQ(rawOnly.size(), kRawFrameBytes);
    // Removed so that the file compared below can only come from the second run.
    fs::remove(savedHost());
    sequence_.clear();

    useOutput(allThree());
    ASSERT_EQ(acquireWithCopies(frame_), 0);
    EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint"}));
    EXPECT_TRUE(messages_.boxTexts().empty());
    EXPECT_EQ(readBytes(savedHost()), rawOnly);
    const Frame saved = pixelsOf(rawOnly);
    EXPECT_TRUE(saved == rawFrame());
    EXPECT_TRUE(readBack("C:\\newimage.tif", ImageFormat::Tiff) == saved);
    EXPECT_TRUE(readBack("C:\\newimage.dcm", ImageFormat::Dicom) == saved);
    EXPECT_EQ(driveC(), (std::vector<std::string>{"DR_DATA", "doseindicator.txt", "newimage.dcm", "newimage.raw",
                                                  "newimage.tif"}));

    // The DICOM file carries the frame's time and the site's settings.
    DcmFileFormat dicom;
    ASSERT_TRUE(dicom.loadFile(host("C:\\newimage.dcm").c_str()).good());
    // Several values come back joined by a backslash, so the single pitch of 0.139 reads as
    // 0.139\0.139. The status is not looked at: an absent attribute gives an empty text, just like
    // an empty one, and the check on the patient's name accepts either.
    const auto attribute = [&](const DcmTagKey& tag) {
        OFString value;
        dicom.getDataset()->findAndGetOFStringArray(tag, value);
        return std::string(value.c_str());
    };
    // Date and time are the same moment that appears in the names of kept frames, 20110201_140509.
    EXPECT_EQ(attribute(DCM_AcquisitionDate), "20110201");
    EXPECT_EQ(attribute(DCM_AcquisitionTime), "140509");
    EXPECT_EQ(attribute(DCM_ImagerPixelSpacing), "0.139\\0.139");
    EXPECT_EQ(attribute(DCM_PatientOrientation), "L\\F");
    EXPECT_EQ(attribute(DCM_ImageLaterality), "U");
    EXPECT_EQ(attribute(DCM_InstitutionName), "Test Clinic");
    EXPECT_EQ(attribute(DCM_PatientName), "");
}

TEST_F(ExtraFormatsTest, CopiesThatCannotBeWrittenAreLoggedAndToldInOneBoxWhileTheRawFileIsSaved) {
    useOutput(allThree());
    // A folder that already bears the copy's name keeps a file from being created there.
    fs::create_directory(host("C:\\newimage.tif"));
    fs::create_directory(host("C:\\newimage.dcm"));
    ASSERT_EQ(acquireWithCopies(frame_), 0);

    std::vector<std::string> failures;
    for (const std::string& line : log_.lines()) {
        // Only the lines about copies are gathered, so other log entries do not upset the count.
        if (line.find(" not written: ") != std::string::npos) {
            failures.push_back(line);
        }
    }
    ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(log_.lines());
    // A match of rfind at position 0 means that the line starts with this text. The rest is the
    // writer's own reason and is left open.
    EXPECT_EQ(failures[0].rfind("C:\\newimage.tif not written: ", 0), 0u) << failures[0];
    EXPECT_EQ(failures[1].rfind("C:\\newimage.dcm not written: ", 0), 0u) << failures[1];
    // The picture does not wait for the copies; their box follows it.
    EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint", "box " + failures[0] + "\n" + failures[1]}));
    EXPECT_TRUE(pixelsOf(readBytes(savedHost())) == rawFrame());
    EXPECT_TRUE(fs::is_directory(host("C:\\newimage.tif")));

    // The next frame is saved and its copies written once the names are free again.
    fs::remove(host("C:\\newimage.tif"));
    fs::remove(host("C:\\newimage.dcm"));
    sequence_.clear();
    // Another frame is used, so pixels left from the first one could not match.
    ASSERT_EQ(acquireWithCopies(noisyFrame(5, 2000, 1500)), 0);
    EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint"}));
    EXPECT_TRUE(readBack("C:\\newimage.dcm", ImageFormat::Dicom) == rawFrame());
}

TEST_F(ExtraFormatsTest, CopiesStillQueuedAreWrittenBeforeTheStageGoes) {
    useOutput(allThree());
    const auto total = static_cast<std::int32_t>(kRawFrameBytes);
    // The event is sent by hand because acquireWithCopies would wait for the copies. The whole
    // image is already in the buffer, and the record's total - 4096 and 4096 add up to the full
    // size, so this one event completes it.
    std::memcpy(state_.acquisitionBuffer.data(), frame_.data(), kRawFrameBytes);
    state_.captureMode = CaptureMode::Acquisition;
    ASSERT_EQ(
        lineUpHandler_.handle(0, OSTREL_EVENT_IMAGE,
                              EventRecord{ImageEventRecord{OSTREL_IMAGE_DATA, total, total - 4096, 4096, total, 0}}),
        0);
    const Frame saved = rawFrame();
    // The pixels are wiped while copies may still be queued. They can match the saved frame only
    // if the stage works from its own copy of them.
    targets_.raw.assign(targets_.raw.size(), 0);  // the next frame may arrive at once
    // There is no waitIdle here, so destroying the stage must itself finish the queue. No further
    // frame may go through the line-up afterwards, since one of its stages is gone.
    extras_.reset();                              // as when the console closes
    EXPECT_TRUE(readBack("C:\\newimage.tif", ImageFormat::Tiff) == saved);
    EXPECT_TRUE(readBack("C:\\newimage.dcm", ImageFormat::Dicom) == saved);
}

TEST_F(ExtraFormatsTest, OneCopyFailingLeavesTheOtherWritten) {
    useOutput(allThree());
    fs::create_directory(host("C:\\newimage.tif"));
    ASSERT_EQ(acquireWithCopies(frame_), 0);
    ASSERT_EQ(messages_.boxTexts().size(), 1u);
    EXPECT_EQ(messages_.boxTexts()[0].rfind("C:\\newimage.tif not written: ", 0), 0u) << messages_.boxTexts()[0];
    // Failures are joined by line breaks within one box, so a text without one reports a single
    // copy.
    EXPECT_EQ(messages_.boxTexts()[0].find('\n'), std::string::npos);
    EXPECT_TRUE(readBack("C:\\newimage.dcm", ImageFormat::Dicom) == rawFrame());
}

TEST_F(ExtraFormatsTest, DicomWithoutAPitchIsLoggedEveryFrameWhileRawAndTiffAreSaved) {
    // The formats leave out raw and the pitch is not given. The raw file is saved all the same,
    // and only the DICOM copy is held back.
    useOutput(
        platform::parseOutputSettings({.formats = "tiff,dicom", .patientOrientation = "L\\F", .imageLaterality = "U"}));
    for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
        // Cleared in each round, so the second frame has to log the line again by itself.
        log_.clear();
        ASSERT_EQ(acquireWithCopies(frame_), 0);
        EXPECT_EQ(log_.lines(),
                  (std::vector<std::string>{"C:\\newimage.dcm not written: console.ini [Output] needs PixelPitchMm"}));
    }
    EXPECT_TRUE(messages_.boxTexts().empty()) << "the start-up log has told why; no box every frame";
    EXPECT_TRUE(pixelsOf(readBytes(savedHost())) == rawFrame());
    EXPECT_TRUE(readBack("C:\\newimage.tif", ImageFormat::Tiff) == rawFrame());
    EXPECT_FALSE(fs::exists(host("C:\\newimage.dcm")));
}

TEST_F(ExtraFormatsTest, ACopyRefusedByItsWriterIsTold) {
    platform::OutputSettings settings = allThree();
    // Set after parsing, so the value reaches the DICOM writer without passing the parser, and the
    // refusal in the box is the writer's own.
    settings.imageLaterality = "left";  // not R, L, B or U
    useOutput(settings);
    ASSERT_EQ(acquireWithCopies(frame_), 0);
    EXPECT_EQ(messages_.boxTexts(), (std::vector<std::string>{"C:\\newimage.dcm not written: DICOM needs the image "
                                                              "laterality: R, L, B or U (unpaired)"}));
    EXPECT_FALSE(fs::exists(host("C:\\newimage.dcm")));
    EXPECT_TRUE(fs::exists(host("C:\\newimage.tif")));
}

TEST_F(ExtraFormatsTest, AnEmptyFileNameWritesNoHiddenCopies) {
    useOutput(allThree());
    // With no name the copies would be called C:\.tif and C:\.dcm, names that start with a dot.
    // The boxes for the raw file come first, then a single box for both copies.
    controls_.setText(id(AcquisitionId::FileName), "");
    ASSERT_EQ(acquireWithCopies(frame_), 0);
    EXPECT_EQ(messages_.boxTexts(), (std::vector<std::string>{"File open error.",
                                                              "The image was not saved. The received frame is kept "
                                                              "in C:\\DR_DATA\\Recovery\\received_20110201_"
                                                              "140509_0001.raw.",
                                                              "C:\\.tif not written: the file name field is empty\n"
                                                              "C:\\.dcm not written: the file name field is empty"}));
    // Neither a raw file nor a copy is on the drive; the kept frame lies inside DR_DATA.
    EXPECT_EQ(driveC(), (std::vector<std::string>{"DR_DATA", "doseindicator.txt"}));
}

}  // namespace
}  // namespace ostrel::test
