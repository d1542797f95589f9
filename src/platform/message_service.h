#pragma once
// Dialogs, beep, sleep and clock behind one interface: QtMessageService shows
// real dialogs, RecordingMessageService (tests) answers as scripted.
#include <optional>
#include <string>

namespace ostrel::platform {

enum class MessageIcon { Default, None, Warning, Information, Error, Question };

// Whose caption a box carries: the application title (the executable's name
// while no title is set), or always the executable's name.
enum class CaptionSource { ApplicationTitle, ExecutableName };

struct MessageBoxRequest {
    std::string text;
    CaptionSource caption = CaptionSource::ApplicationTitle;
    MessageIcon icon = MessageIcon::Default;  // Default shows the warning icon
    std::string ownCaption = {};              // when not empty, the caption instead of `caption`'s
    bool withoutOwner = false;                // a box of its own, not owned by the console's window
};

struct SaveFileRequest {
    std::string proposedPath;   // logical or host path proposed to the operator
    std::string defaultSuffix;  // added when the operator types a name without one, e.g. "ini"
    std::string filterLabel;    // e.g. "Save Files(*.ini)"
    std::string filterPattern;  // e.g. "*.ini"
    bool confirmOverwrite = true;
};

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
    bool operator==(const LocalDateTime&) const = default;
};

class MessageService {
public:
    virtual ~MessageService() = default;

    virtual void setApplicationTitle(const std::string& title) = 0;
    virtual std::string applicationTitle() const = 0;
    // The caption a box of that source gets now.
    virtual std::string captionFor(CaptionSource source) const = 0;
    std::string captionOf(const MessageBoxRequest& request) const {
        return request.ownCaption.empty() ? captionFor(request.caption) : request.ownCaption;
    }

    // Modal; returns when the operator closes the box.
    virtual void messageBox(const MessageBoxRequest& request) = 0;
    // A modal question with Yes and No buttons (No the default); true for Yes. Closing the box answers No.
    virtual bool askYesNo(const MessageBoxRequest& request) = 0;
    // The chosen path, or nullopt on cancel.
    virtual std::optional<std::string> saveFile(const SaveFileRequest& request) = 0;
    // The chosen folder, or nullopt on cancel or when no path can be obtained. The picker opens at
    // startFolder (a host path).
    virtual std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) = 0;
    virtual void beep(int frequencyHz, int durationMs) = 0;
    virtual void sleepMs(int milliseconds) = 0;
    // nullopt when the local time cannot be determined.
    virtual std::optional<LocalDateTime> localTime() const = 0;
};

}  // namespace ostrel::platform
