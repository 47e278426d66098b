// KvoTovani::About: the About box - the program's name, version and release
// date, the maker's legal page and the online help. Its links go to the
// desktop's opener.
//
// A new box per opening, shown with QtUtils::showModalDeleteOnClose, so it
// deletes itself when closed. GUI thread only; throws nothing.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class QUrl;
class Ui_TovaniAbout;

namespace KvoTovani {

inline constexpr const char* app_rdate = "2010-10-27";

class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);
    ~About() override;

    // "Kvo Tovani 2.0.0 (2010-10-27)": name, version, release date.
    static QString versionText();

public slots:
    void customTranslateWidgetImage(void*);

private slots:
    void openLink(const QUrl& link);

private:
    std::unique_ptr<Ui_TovaniAbout> m_ui;
};

}  // namespace KvoTovani
