#include "core/config/lang.hpp"

#include "core/config/ini.hpp"
#include "core/config/paths.hpp"
#include "core/text/text.hpp"

#include <array>
#include <mutex>

namespace tarnix {
namespace {

// clang-format off
constexpr std::array<LangEntry, 50> kLangTable = {{
    {"Main", "Idle",        "Статус: Свободен", {}},
    {"Main", "Preparing",   "Статус: Подготовка", {}},
    {"Main", "Downloading", "Статус: Сваляне (%P)", {}},
    {"Main", "Converting",  "Статус: Конвертиране", {}},
    {"Main", "Subtitles",   "Статус: Записване на субтитри", {}},
    {"Main", "Failed",      "Статус: Грешка при свалянето", {}},
    {"Main", "Save",        "Запази", {}},
    {"Main", "Download",    "Сваляне", "Свали"},
    {"Main", "Stop",        "Стоп", {}},
    {"Main", "Update",      "Обнови", {}},
    {"Main", "Settings",    "Настройки", {}},
    {"Main", "Help Menu",   "Помощ\tF1", {}},
    {"Main", "About Menu",  "Относно...", {}},
    {"Main", "Notice saved",      "Клипът е записан", {}},
    {"Main", "Notice failed",     "Клипът не беше свален", {}},
    {"Main", "Reason no media",   "Сайтът не даде адрес на клипа.", {}},
    {"Main", "Reason not opened", "Адресът на клипа не отговори.", {}},
    {"Main", "Reason refused",    "Сървърът отказа (%N).", {}},
    {"Main", "Reason create",     "Файлът не може да бъде създаден.", {}},
    {"Main", "Reason incomplete", "Свалянето прекъсна.", {}},
    {"Main", "Reason write",      "Дискът не прие данните (пълен ли е?).", {}},
    {"Main", "Reason conversion", "Конвертирането не успя.", {}},
    {"Main", "Reason kept",       "Конвертирането не успя; свалянето е запазено като %F.", {}},
    {"Main", "Retrying",    "Статус: Нов опит (%N)", {}},
    {"Main", "Reason no data", "Сървърът не изпрати данни.", {}},
    {"Main", "Starting",    "Статус: Сваляне", {}},
    {"Main", "Speed",       "%S, остават %T", {}},
    {"Main", "Reason unknown link", "Връзката не е от сайт, който програмата чете.", {}},
    {"Main", "Saved",       "Статус: Записано (щракнете за папката)", {}},
    {"Main", "Reason streams", "Потоци (HLS, DASH) още не се поддържат.", {}},

    {"Settings", "Title",            "Настройки", {}},
    {"Settings", "Cancel",           "Отказ", {}},
    {"Settings", "Download",         "Сваляне", {}},
    {"Settings", "Subtitles",        "Сваляне на субтитри:", {}},
    {"Settings", "Subtitles vid",    "При клипа", {}},
    {"Settings", "Subtitles ask",    "Запитване", {}},
    {"Settings", "Subtitles no",     "Не", {}},
    {"Settings", "Video",            "Сваляне на клиповете в:", {}},
    {"Settings", "Video ask",        "Запитване", {}},
    {"Settings", "Video browse",     "Избрана папка", {}},
    {"Settings", "Path",             "Папка", {}},
    {"Settings", "Conversion",       "Конвертиране", {}},
    {"Settings", "Conversion check", "Използвай конвертиране.", {}},
    {"Settings", "Output",           "Изходен формат:", {}},
    {"Settings", "Other",            "Други", {}},
    {"Settings", "Buffer",           "Размер на буфера (КБ):", {}},
    {"Settings", "Lang",             "Език:", {}},
    {"Settings", "Skin",             "Кожа:", {}},
    {"Settings", "Save failed",      "Настройките не бяха записани: файлът „%F“ не може да бъде записан. Промените важат до затварянето на програмата.", {}},
    {"Settings", "Connections",      "Връзки за един клип:", {}},
}};
// clang-format on

std::mutex gLanguageMutex;
std::string gLanguageFile(kDefaultLanguageFile);
std::vector<std::filesystem::path> gLanguageFolders{std::filesystem::path(kLanguageFolder)};

} // namespace

std::span<const LangEntry> LangTable() {
    return kLangTable;
}

std::string_view BuiltInText(std::string_view group, std::string_view key, LangMoment moment) {
    for (const LangEntry& entry : kLangTable) {
        if (entry.group == group && entry.key == key) {
            if (moment == LangMoment::Relabelling && !entry.relabelText.empty())
                return entry.relabelText;
            return entry.text;
        }
    }
    return {};
}

void SetLanguageFile(std::string_view file) {
    const std::lock_guard lock(gLanguageMutex);
    gLanguageFile = file;
}

std::string CurrentLanguageFile() {
    const std::lock_guard lock(gLanguageMutex);
    return gLanguageFile;
}

void SetLanguageFolders(std::vector<std::filesystem::path> folders) {
    const std::lock_guard lock(gLanguageMutex);
    gLanguageFolders = std::move(folders);
}

std::vector<std::filesystem::path> LanguageFolders() {
    const std::lock_guard lock(gLanguageMutex);
    return gLanguageFolders;
}

std::string LangString(std::string_view group, std::string_view key, LangMoment moment) {
    const std::string file = CurrentLanguageFile();
    return LangString(group, key, LanguageSource{FindLanguageFolder(LanguageFolders(), file), file},
                      moment);
}

std::string LangString(std::string_view group, std::string_view key, const LanguageSource& source,
                       LangMoment moment) {
    IniFile ini;
    ini.Open(source.folder / source.file);
    ini.SelectGroup(group);
    const std::string text = ini.GetString(key, BuiltInText(group, key, moment));
    ini.Close();
    return std::string(TrimSpaces(text));
}

} // namespace tarnix
