#include "shell/DesktopServices.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>

#include "shell/TemporaryFolder.h"

extern char** environ;

namespace halvora::app {

std::optional<std::string> ExternalApp::Open(const std::string& file) const {
    std::vector<std::string> args{Program};
    args.insert(args.end(), LeadingArguments.begin(), LeadingArguments.end());
    args.push_back(file);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The environment of this process, with TMPDIR pointing at the chosen temporary folder.
    std::vector<std::string> env;
    const auto tmp = TemporaryFolder::ChildTmpDir();
    for (char** e = environ; e && *e; ++e)
        if (!tmp || std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    if (tmp) env.push_back("TMPDIR=" + *tmp);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, Program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return "Could not start " + Name + ": " + std::strerror(error);
    // Reap it whenever it ends so it never lingers as a zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return std::nullopt;
}

std::optional<ExternalApp> ExternalApps::Executable(const std::string& name, const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return ExternalApp{name, candidate, {}};
    }
    return std::nullopt;
}

std::optional<ExternalApp> ExternalApps::FindPixInsight() {
    return Executable("PixInsight", {"/opt/PixInsight/bin/PixInsight", "/opt/PixInsight/bin/PixInsight.sh",
                                     "/usr/bin/PixInsight", "/usr/local/bin/PixInsight"});
}

std::optional<ExternalApp> ExternalApps::FindSiril() {
    return Executable("Siril", {"/usr/bin/siril", "/usr/local/bin/siril", "/opt/siril/bin/siril"});
}

std::vector<ExternalApp> ExternalApps::Detect() {
    std::vector<ExternalApp> found;
    if (auto app = FindPixInsight()) found.push_back(*app);
    if (auto app = FindSiril()) found.push_back(*app);
    return found;
}

const std::vector<ExternalApp>& ExternalApps::Found() {
    static const std::vector<ExternalApp> found = Detect();
    return found;
}

std::string FileAssociation::Unavailable() {
    return "Your desktop chooses which program opens FITS files: in the file manager, right-click a FITS file, "
           "choose Open With, pick Orvella and make it the default.";
}

QSize ClipboardPictures::ScaledSize(int width, int height) {
    const double s = std::min(1.0, static_cast<double>(MaxSide) / std::max(width, height));
    if (s >= 1.0) return {width, height};
    return {std::max(1, static_cast<int>(width * s)), std::max(1, static_cast<int>(height * s))};
}

QImage ClipboardPictures::ToBitmap(int width, int height, int channels, const std::vector<uint16_t>& samples) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return {};
    if (samples.size() / static_cast<size_t>(channels) / static_cast<size_t>(width) < static_cast<size_t>(height)) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * channels;
            const int r = samples[i] >> 8;
            const int g = channels >= 3 ? samples[i + 1] >> 8 : r;
            const int b = channels >= 3 ? samples[i + 2] >> 8 : r;
            row[x] = qRgb(r, g, b);
        }
    }
    const QSize size = ScaledSize(width, height);
    if (size != image.size()) {
        QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) return scaled;
    }
    return image;
}

bool ClipboardPictures::Copy(const QImage& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || picture.isNull()) return false;
    clipboard->setImage(picture);
    return true;
}

double AutoUiScale::Pick(const std::optional<ScreenInfo>& screen, const std::vector<double>& choices, double renderScaling) {
    if (!screen || !(renderScaling > 0) || !screen->PhysicalDpi) return 1;
    const double target = *screen->PhysicalDpi / 86.0 / renderScaling;
    double best = 1;
    for (double choice : choices)
        if (std::fabs(choice - target) < std::fabs(best - target) - 1e-9) best = choice;
    while (best > 1) {
        const double e = renderScaling * best;
        if (screen->WorkingWidth / e >= 1100 && screen->WorkingHeight / e >= 680) break;
        double smaller = 1;
        bool found = false;
        for (double choice : choices)
            if (choice < best) {
                smaller = choice;
                found = true;
            }
        if (!found) break;
        best = smaller;
    }
    return best;
}

}  // namespace halvora::app
