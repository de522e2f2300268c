/*
 * Shows errors in a modal Qt box, blocking the caller in exec() until it is dismissed.
 */
#include "platform/services.h"

#include <QMessageBox>

namespace platform {
namespace {

class QtMessageBox : public MessageBox {
public:
    void showError(std::string_view text, std::string_view title) override {
        QMessageBox box(QMessageBox::Critical,
                        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                        QMessageBox::Ok);
        // Qt's default guesses the format, so text resembling HTML would be rendered as markup
        // instead of shown literally.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

} // namespace

std::unique_ptr<MessageBox> makeQtMessageBox() { return std::make_unique<QtMessageBox>(); }

} // namespace platform
