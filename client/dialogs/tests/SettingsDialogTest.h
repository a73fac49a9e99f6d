#pragma once
// The fixture of the Client's settings dialogs offscreen: a shell test home
// whose suite home holds a new installation with its system database open,
// the Client's resources, dialogs and texts in the default language, and
// message boxes answered with OK, their texts kept in `boxes`.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/shell/tests/ShellTestHome.h"
#include "lang/CLanguage2.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"
#include "ui/Codes.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

void registerClientResources();
void registerClientDialogs();

namespace client::testing {

class SettingsDialogTest : public ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        ASSERT_NO_FATAL_FAILURE(tarvo::store::testing::OpenInstallation(m_root / "home"));
        registerClientResources();
        registerClientDialogs();
        CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
        CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
        CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
        m_boxes = ui::setMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return ui::IDOK;
        });
    }
    void TearDown() override
    {
        ui::Dialog::setOpenHook(nullptr);
        ui::setMessageBoxHook(m_boxes);
        tarvo::store::CloseDatabases();
        ShellTestHome::TearDown();
    }

    std::vector<std::string> boxes;

private:
    ui::MessageBoxHook m_boxes;
};

}  // namespace client::testing
