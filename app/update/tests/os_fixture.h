// Test fixture: a temporary OS-file folder that the application object points at through "-BS=",
// an update context and a scripted view.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "osfiles.h"
#include "osimage_builder.h"
#include "scripted_view.h"
#include "toolapp.h"

namespace ostest {

class OsFolderTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/osfiles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        folder_ = root_ + "/Firmware BS";  // upper case and a blank on purpose
        std::filesystem::create_directory(folder_);
        tv::App().Reset();
        SetOptions("");
    }
    void TearDown() override {
        tv::App().Reset();
        std::filesystem::remove_all(root_);
    }

    // Options before "-BS=", which must come last.
    void SetOptions(const std::string& options) {
        tv::App().commandLine = (options.empty() ? "" : options + " ") + "-BS=" + folder_;
    }
    std::string Folder() const { return folder_ + "/"; }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(folder_ + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(f.good()) << name;
    }
    void Touch(const std::string& name) { Write(name, {0x00}); }

    // A main-program file built by the image builder.
    std::vector<uint8_t> WriteOs(const tv::OsFileKind& kind, int version, size_t size,
                                 tv::TrailerForm form = tv::TrailerForm::Auto, const std::string& name = "") {
        tv::OsImageParams params;
        params.kind = &kind;
        params.version = version;
        params.size = size;
        params.trailer = form;
        params.configAreas = size >= 0x8000 && kind.secondGenFamily;
        auto bytes = tv::BuildOsImage(params);
        EXPECT_TRUE(bytes);
        Write(name.empty() ? tv::OsFileName(kind, version) : name, *bytes);
        return *bytes;
    }
    // Loaders and every special loader, so that a load only fails where a test breaks something.
    void WriteLoaders(size_t loaderSize = 1000, size_t specialSize = 0x5000) {
        Write("LOADER.UPD", tv::BuildLoaderImage(loaderSize, 1));
        Write("LOADER.BIN", tv::BuildLoaderImage(loaderSize, 2));
        uint32_t seed = 10;
        for (const char* name : {"mpiurl.up2", "mpiurl.upm", "mpiurl.upl", "mpiurl.ups", "mpiurl.upt", "mpiurl.up7"})
            Write(name, tv::BuildSpecialLoader(specialSize, seed++));
    }

    // Status-line texts the view was given.
    std::vector<std::string> StatusTexts() const { return view_.TextsOf(tv::upd::kStatusLine); }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : view_.messages) out.push_back(m.text);
        return out;
    }

    std::string root_, folder_;
    tv::UpdateContext ctx_;
    tv::ScriptedView view_;
};

}  // namespace ostest
