// "Domain Name Input": one mail domain with its limits, for the settings
// window's Add and Edit. OK hands the four values to the caller's `apply`
// (which trims, lower-cases and tests for duplicates); a refusal is said
// in the dialog, which stays open with the values as typed.
#pragma once

#include <QDialog>
#include <functional>

#include "gui/logic/SettingsForm.h"

class QLineEdit;
class QSpinBox;

namespace quorvex::gui {

class Prompts;

class DomainInputDlg final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<DomainRefusal(const DomainInput&)>;
    // `input` prefills the fields (a new domain: empty name, -1, -1 and the
    // default mailbox size). Without `apply` OK takes any name.
    DomainInputDlg(const DomainInput& input, Prompts& prompts, Apply apply, QWidget* parent = nullptr);

    // The values as they stand in the fields.
    DomainInput value() const;
    // Refuses a number outside its range, then what `apply` refuses,
    // saying so.
    void accept() override;

private:
    Prompts& prompts_;
    Apply apply_;
    QLineEdit* name_;
    QSpinBox* mailboxes_;
    QSpinBox* space_;
    QSpinBox* default_size_;
};

}  // namespace quorvex::gui
