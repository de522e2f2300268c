#include "platform/services.h"

#include "platform/linux/qt_widgets.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

namespace platform {
namespace {

/// The program's icon for the box's title bar and the task switcher. A box can come before
/// any window that shows the icon (the offline message, shown by a splash window, which has
/// none), and then the icon is read here: the pictures that the main window names.
QIcon programIcon() {
    const QIcon shown = QApplication::windowIcon();
    return shown.isNull() ? readProgramIcon(QStringLiteral(":/icons/prjrss")) : shown;
}

class QtMessageBox : public MessageBox {
public:
    void showError(std::string_view text, std::string_view title) override {
        QMessageBox box(QMessageBox::Critical,
                        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setWindowIcon(programIcon());
        box.exec();
    }
};

} // namespace

std::unique_ptr<MessageBox> makeQtMessageBox() {
    return std::make_unique<QtMessageBox>();
}

} // namespace platform
