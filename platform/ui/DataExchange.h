#pragma once
// Moving values between a dialog's controls and its fields. Each helper
// loads the control from the field (save == false) or checks and stores
// the control's value in the field (save == true). The first refused value
// shows its prompt, focuses and selects the control, and makes every later
// helper of the same pass do nothing. GUI thread only.

#include <QString>
#include <cstdint>

namespace ui {

class Dialog;

class DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}

    bool isSaving() const { return save_; }
    bool failed() const { return failed_; }

    // Text of an edit, label, button or combo; maxChars > 0 also limits the
    // edit and refuses longer text with a prompt.
    void text(int id, QString& value, int maxChars = 0);
    // A whole number; refused with a prompt when the text is not one.
    void integer(int id, int& value);
    void integer(int id, unsigned& value);
    // A whole number from min to max inclusive; the prompt names the range.
    void integer(int id, int& value, int min, int max);
    // Check box: 0 clear, 1 checked, 2 indeterminate.
    void check(int id, int& value);
    void check(int id, bool& value);
    // Radio group starting at firstId: index of the checked button, -1 none.
    void radio(int firstId, int& index);
    // Combo box selection index (-1: none) or text.
    void comboIndex(int id, int& index);
    void comboText(int id, QString& value);
    // IP address control (host order); blank fields read as 0.
    void ipAddress(int id, std::uint32_t& value);
    // Slider position.
    void slider(int id, int& value);

    // Prompt texts (set once by the program from its string table).
    static void setPrompts(const QString& notInteger, const QString& outOfRange, const QString& tooLong);

private:
    void fail(int id, const QString& prompt);

    Dialog& dialog_;
    const bool save_;
    bool failed_ = false;
};

}  // namespace ui
