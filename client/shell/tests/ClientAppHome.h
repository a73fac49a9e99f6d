#pragma once
// Test fixture of the Client's start: a fresh home and a private folder of
// the suite's programs for each test, the Client's language and dialog
// templates loaded, and helpers that read the system database.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "support/ClientHome.h"
#include "toolkit/Skin.h"

void registerClientDialogs();

namespace client::testing {

namespace fs = std::filesystem;

class ClientAppHome : public ::testing::Test {
public:
    fs::path Home() const { return m_root / "home"; }
    fs::path Data(const std::string& name) const { return Home() / "Data" / name; }

protected:
    // A home's description changed by `change`.
    static tarvo::testsupport::ClientHomeSetup Setup(
        const std::function<void(tarvo::testsupport::ClientHomeSetup&)>& change)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        change(setup);
        return setup;
    }

    static void SetUpTestSuite()
    {
        CLanguage2::instance()->SetInitLang(6);
        SetSkin(static_cast<int>(CLanguage2::instance()->GetLangID()));
        registerClientDialogs();
    }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() /
                 ("client_app_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        // The programs' folder holds sockets: its path must stay short.
        static int count = 0;
        m_run = fs::temp_directory_path() / ("ca" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::remove_all(m_run);
        fs::create_directories(m_run);
        ::chmod(m_run.c_str(), 0700);
        ::setenv("TARVO_HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        StartUpLog(tarvo::paths::LogDir().c_str());
    }

    void TearDown() override
    {
        CleanUpLog();
        tarvo::store::CloseDatabases();
        fs::remove_all(m_root);
        fs::remove_all(m_run);
    }


    // A home as a first run makes it, with the operator "operator".
    void MakeHome(tarvo::testsupport::ClientHomeSetup setup = {})
    {
        setup.home = Home();
        ASSERT_EQ(tarvo::testsupport::MakeClientHome(setup), "");
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    }

    // Opens the two databases as the start does.
    void OpenDatabases()
    {
        ASSERT_EQ(tarvo::store::OpenSystemDatabase(), 1) << tarvo::store::LastDatabaseError();
        ASSERT_EQ(tarvo::store::OpenAlarmDatabase(), 1) << tarvo::store::LastDatabaseError();
    }

    // The first column of every row, one a line.
    static std::string Column(const std::string& sql)
    {
        tarvo::store::Recordset rs;
        if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, sql)) return "error";
        std::string out;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out += rs.GetField(rs.FieldNames()[0]).ToText() + "\n";
        return out;
    }

    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Every line the log library wrote.
    std::string LogText() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(Home() / "Log")) all += ReadFile(entry.path());
        return all;
    }

    static QString Text(int id) { return CLanguage2::instance()->TranslateString(id); }

private:
    fs::path m_root;
    fs::path m_run;
};

}  // namespace client::testing
