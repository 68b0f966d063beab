/*
 * Looks up interface texts. A built-in table of group, key and text rows gives the defaults, and a
 * process-wide language file name and folder list, both guarded by one mutex, choose which INI
 * file may override them. The short LangString takes copies of the file name and the folders, asks
 * FindLanguageFolder which folder holds the file, and hands both to the LanguageSource overload,
 * which opens the file, selects the group and reads the key with the built-in text as its default.
 * LanguageCode reads Main/Language from the same resolved file and falls back to the table's own
 * code. Nothing is cached: each call opens and reads the file again.
 */
#include "core/config/lang.hpp"

#include "core/config/ini.hpp"
#include "core/config/paths.hpp"
#include "core/text/text.hpp"

#include <mutex>

namespace tarnix {
namespace {

// clang-format off
constexpr LangEntry kLangTable[] = {
    {"Main", "Idle",        "Статус: Свободен", {}},
    {"Main", "Stopped",     "Статус: Спряно", {}},
    {"Main", "Preparing",   "Статус: Подготовка", {}},
    {"Main", "Reading",     "Статус: Четене на %H", {}},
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
    {"Main", "Reason failed",     "Грешка при свалянето: %R", {}},
    {"Main", "Reason not opened", "Адресът на клипа не отговори.", {}},
    {"Main", "Reason refused",    "Сървърът отказа (%N).", {}},
    {"Main", "Reason create",     "Файлът не може да бъде създаден.", {}},
    {"Main", "Reason incomplete", "Свалянето прекъсна.", {}},
    {"Main", "Reason write",      "Дискът не прие данните (пълен ли е?).", {}},
    {"Main", "Reason conversion", "Конвертирането не успя.", {}},
    {"Main", "Reason kept",       "Конвертирането не успя; свалянето е запазено като %F.", {}},
    {"Main", "Stopped kept",      "Конвертирането е спряно; свалянето е запазено като %F.", {}},
    {"Main", "Retrying",    "Статус: Нов опит (%N)", {}},
    {"Main", "Reason no data", "Сървърът не изпрати данни.", {}},
    {"Main", "Starting",    "Статус: Сваляне", {}},
    {"Main", "Speed",       "%S, остават %T", {}},
    {"Main", "Choice title",  "Избор на качество", {}},
    {"Main", "Clip title",    "Избор на клип", {}},
    {"Main", "Choice OK",     "Добре", {}},
    {"Main", "Choice Cancel", "Отказ", {}},
    {"Main", "Choice subtitles", "Субтитри:", {}},
    // The queue of links: the count on the main window, the menu, the
    // queue window and the notice at its end.
    {"Main", "Waiting",        "%N чакащи", {}},
    {"Main", "Queue Menu",     "Опашка...", {}},
    {"Main", "Stop All",       "Спри всички", {}},
    {"Main", "Queue title",    "Опашка", {}},
    {"Main", "Queue up",       "Нагоре", {}},
    {"Main", "Queue remove",   "Премахни", {}},
    {"Main", "Queue retry",    "Отново", {}},
    {"Main", "Queue folder",   "Папка", {}},
    {"Main", "Queue waiting",     "чака", {}},
    {"Main", "Queue reading",     "чете се", {}},
    {"Main", "Queue downloading", "сваля се", {}},
    {"Main", "Queue converting",  "конвертира се", {}},
    {"Main", "Queue saved",       "записан", {}},
    {"Main", "Queue failed",      "неуспешен", {}},
    {"Main", "Queue stopped",     "спрян", {}},
    {"Main", "Queue skipped",     "пропуснат", {}},
    {"Main", "Notice queue",   "Опашката е готова", {}},
    {"Main", "Queue tally",    "%S записани, %F неуспешни", {}},
    // The language of the texts, as a code ("bg"): Qt's own dialogs (save,
    // folder) speak it.
    {"Main", "Language",    "bg", {}},
    {"Main", "Reason unknown link", "Връзката не е от сайт, който програмата чете.", {}},
    {"Main", "Saved",       "Статус: Записано (щракнете за папката)", {}},
    {"Main", "Saved without subtitles", "Статус: Записано, без субтитри: %R (щракнете за папката)", {}},
    {"Main", "Reason streams", "Потоци (HLS, DASH) още не се поддържат.", {}},
    // Why a link, a stream or a tool gave nothing: the reasons the status
    // line and the desktop notice add in parentheses.
    {"Main", "Why stopped", "спряно", {}},
    {"Main", "Why no media", "не е намерено видео", {}},
    {"Main", "Why no video on page", "на страницата няма видео", {}},
    {"Main", "Why no pages", "тази версия не чете уеб страници", {}},
    {"Main", "Why unsupported format", "%D не се поддържа", {}},
    {"Main", "Why no web address", "връзката не е уеб адрес", {}},
    {"Main", "Why not a video", "връзката води до файл, който не е видео", {}},
    {"Main", "Why page failed", "страницата не се отвори: %C", {}},
    {"Main", "Why page refused", "страницата не се отвори: сървърът отговори %N", {}},
    {"Main", "Why page not found", "страницата не е намерена (%N)", {}},
    {"Main", "Why site unknown", "името на сайта е непознато (DNS)", {}},
    {"Main", "Why site refused", "сайтът отказа връзката", {}},
    {"Main", "Why site silent", "сайтът не отговори навреме", {}},
    {"Main", "Why no Vbox7 clip", "връзката не сочи клип във Vbox7", {}},
    {"Main", "Why service failed", "услугата на Vbox7 не отговори: %C", {}},
    {"Main", "Why service refused", "услугата на Vbox7 отговори %N", {}},
    {"Main", "Why service unreadable", "услугата на Vbox7 даде неразбираем отговор", {}},
    {"Main", "Why not available", "клипът не е достъпен", {}},
    {"Main", "Why not available said", "клипът не е достъпен: %D", {}},
    {"Main", "Why blocked", "клипът е блокиран за вашата страна", {}},
    {"Main", "Why protected", "видеото е защитено (DRM)", {}},
    {"Main", "Why live", "предавания на живо не се поддържат", {}},
    {"Main", "Why not started", "предаването още не е започнало", {}},
    {"Main", "Why no such quality", "потокът няма качество „%D“ (има %M)", {}},
    {"Main", "Why no yt-dlp", "yt-dlp не е инсталиран", {}},
    {"Main", "Why yt-dlp cannot start", "yt-dlp не може да бъде стартиран", {}},
    {"Main", "Why yt-dlp too old", "yt-dlp %D е твърде стар (нужен е 2023.03.04 или по-нов)", {}},
    {"Main", "Why yt-dlp web only", "yt-dlp чете само уеб адреси", {}},
    {"Main", "Why yt-dlp too long", "yt-dlp се забави твърде много", {}},
    {"Main", "Why yt-dlp failed", "yt-dlp не успя", {}},
    {"Main", "Why yt-dlp said", "yt-dlp не успя: %D", {}},
    {"Main", "Why yt-dlp unreadable", "yt-dlp даде неразбираем отговор", {}},
    {"Main", "Why yt-dlp found nothing", "yt-dlp не намери видео", {}},
    {"Main", "Why nothing to download", "няма какво да се свали", {}},
    {"Main", "Why piece failed", "не можа да се свали %P: %C", {}},
    {"Main", "Why key size", "ключ на потока не е дълъг 16 байта", {}},
    {"Main", "Why not decrypted", "не се дешифрира %P", {}},
    {"Main", "Why no tracks", "потокът няма писти", {}},
    {"Main", "Why no fragments", "няма фрагменти за %T", {}},
    {"Main", "Why no address", "няма уеб адрес за %P", {}},
    {"Main", "Why key no address", "няма уеб адрес за ключа на %P", {}},
    {"Main", "Why empty range", "празен обхват от байтове за %P", {}},
    {"Main", "Why cannot create", "не може да бъде създаден %D", {}},
    {"Main", "Why cannot write", "не може да бъде записан %D", {}},
    {"Main", "Why no request", "libcurl не можа да започне заявка", {}},
    {"Main", "Why nothing to remux", "няма какво да се сглоби", {}},
    {"Main", "Why bad output name", "изходното име не е просто име на файл", {}},
    {"Main", "Why no ffmpeg", "ffmpeg не е инсталиран", {}},
    {"Main", "Why ffmpeg cannot start", "ffmpeg не може да бъде стартиран", {}},
    {"Main", "Why ffmpeg failed", "ffmpeg не успя (код %N)", {}},
    {"Main", "Why ffmpeg said", "ffmpeg не успя (код %N): %D", {}},
    {"Main", "Why ffmpeg left nothing", "ffmpeg не остави файл", {}},
    {"Main", "Why ffmpeg took part", "ffmpeg не прие целия поток", {}},
    {"Main", "Why remux ended", "сглобяването вече е приключило", {}},
    {"Main", "Why no work folder", "няма работна папка", {}},
    {"Main", "Why output name taken", "изходното име е заето от работен файл", {}},
    {"Main", "Why subtitles failed", "субтитрите не се изтеглиха: %C", {}},
    {"Main", "Why subtitles unreadable", "субтитрите не се четат: %D", {}},
    {"Main", "Why subtitle playlist unreadable", "списъкът на субтитрите не се чете: %S", {}},
    {"Main", "Why subtitle segment unreadable", "част %N на субтитрите не се чете: %D", {}},
    {"Main", "Why subtitles unsupported", "тези субтитри не се поддържат: %D", {}},
    {"Main", "Why subtitles not written", "%D не може да бъде записан", {}},
    {"Main", "Why cannot start", "заявката не може да започне", {}},
    {"Main", "Why host unknown", "адресът на сървъра е непознат", {}},
    {"Main", "Why cannot connect", "няма връзка със сървъра", {}},
    {"Main", "Why timed out", "времето за отговор изтече", {}},
    {"Main", "Why stalled", "твърде дълго не пристигнаха данни", {}},
    {"Main", "Why untrusted", "сертификатът на сървъра не е доверен", {}},
    {"Main", "Why secure connection", "защитената връзка не успя", {}},
    {"Main", "Why broken", "връзката прекъсна", {}},
    {"Main", "Why ended early", "отговорът свърши преждевременно", {}},
    {"Main", "Why too large", "отговорът е по-голям от допустимото", {}},
    {"Main", "Why busy", "сървърът е зает (%N)", {}},
    {"Main", "Why refused", "сървърът отказа (%N)", {}},
    {"Main", "Why no data", "сървърът не изпрати данни", {}},
    {"Main", "Why wrong range", "сървърът изпрати други байтове от поисканите", {}},
    {"Main", "Why short file", "файлът е по-къс от поискания обхват", {}},
    {"Main", "Why request failed", "заявката не успя", {}},
    {"Main", "Why not a manifest", "не е описание на поток", {}},
    {"Main", "Why stream value", "%S (стойността %D не може да се прочете)", {}},
    {"Main", "Why encrypted", "потокът е шифриран (DRM)", {}},
    {"Main", "Why no variant", "потокът няма вариант, който може да се свали", {}},
    {"Main", "Why manifest too large", "описанието на потока е твърде голямо", {}},
    {"Main", "Why manifest failed", "описанието на потока не може да бъде свалено", {}},
    {"Main", "Why unsafe address", "потокът сочи адрес, който не е http или https", {}},
    {"Main", "Why fragment", "фрагмент %I от %T", {}},
    {"Main", "Why init section", "началната част на %T", {}},
    {"Main", "Why a key", "ключ на потока", {}},
    {"Main", "Why video track", "видеопистата", {}},
    {"Main", "Why audio track", "аудиопистата", {}},
    {"Main", "Why the stream", "потока", {}},

    {"Settings", "Title",            "Настройки", {}},
    {"Settings", "Cancel",           "Отказ", {}},
    {"Settings", "Download",         "Сваляне", {}},
    {"Settings", "Subtitles",        "Сваляне на субтитри:", {}},
    {"Settings", "Subtitles vid",    "При клипа", {}},
    {"Settings", "Subtitles ask",    "Запитване", {}},
    {"Settings", "Subtitles no",     "Не", {}},
    {"Settings", "Subtitle languages hint", "bg,en", {}},
    {"Settings", "Subtitle languages",
     "Предпочитани езици на субтитрите, напр. bg,en (all: всички)", {}},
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
};
// clang-format on

std::mutex gLanguageMutex;
// Starts at the default name. LanguageCode treats this name as the built-in texts without looking
// on disk, while LangString still opens folder/name and gets its defaults when no such file is
// there.
std::string gLanguageFile(kDefaultLanguageFile);
// One relative folder, so it is resolved against whatever the current directory is at each lookup,
// not at start.
std::vector<std::filesystem::path> gLanguageFolders{std::filesystem::path(kLanguageFolder)};

} // namespace

// The span views the static constexpr array, so it stays valid for the whole run. It holds every
// row in table order; equal key names in different groups are separate rows (Main/Download and
// Settings/Download).
std::span<const LangEntry> LangTable() {
    return kLangTable;
}

// Linear scan in which the first matching row wins. Names are compared byte for byte, so "help
// menu" finds nothing here even though the file lookup, which folds ASCII case, would match it.
// The returned view points into a string literal and never dangles.
std::string_view BuiltInText(std::string_view group, std::string_view key, LangMoment moment) {
    for (const LangEntry& entry : kLangTable) {
        if (entry.group == group && entry.key == key) {
            // Only a Relabelling lookup of a row with a relabel text differs. Main/Download with
            // Relabelling gives its second text; Main/Stop with Relabelling has none and gives its
            // normal text, exactly as Building would.
            if (moment == LangMoment::Relabelling && !entry.relabelText.empty())
                return entry.relabelText;
            return entry.text;
        }
    }
    // An unknown group or key gives an empty view, which LangString then uses as its default, so
    // such a lookup yields "" rather than failing.
    return {};
}

void SetLanguageFile(std::string_view file) {
    // The same mutex guards both globals, so a reader never sees a name string that is half
    // assigned.
    const std::lock_guard lock(gLanguageMutex);
    gLanguageFile = file;
}

// Returns a copy so the caller can use it after the lock is released, even if another thread sets
// a new name.
std::string CurrentLanguageFile() {
    const std::lock_guard lock(gLanguageMutex);
    return gLanguageFile;
}

// Takes the vector by value and moves it in, so the lock is held only for the move, not for a
// copy.
void SetLanguageFolders(std::vector<std::filesystem::path> folders) {
    const std::lock_guard lock(gLanguageMutex);
    gLanguageFolders = std::move(folders);
}

// A copy, for the same reason as CurrentLanguageFile: the caller may iterate it while another
// thread replaces the list.
std::vector<std::filesystem::path> LanguageFolders() {
    const std::lock_guard lock(gLanguageMutex);
    return gLanguageFolders;
}

// The file name and the folder list are fetched by two separate locked calls and then combined
// into one LanguageSource for the reading overload.
std::string LangString(std::string_view group, std::string_view key, LangMoment moment) {
    const std::string file = CurrentLanguageFile();
    return LangString(group, key, LanguageSource{FindLanguageFolder(LanguageFolders(), file), file},
                      moment);
}

// Resolves the same path as LangString, so the code always belongs to the file the texts come
// from.
std::string LanguageCode() {
    const std::string file = CurrentLanguageFile();
    const std::filesystem::path path = FindLanguageFolder(LanguageFolders(), file) / file;
    // The error_code form of is_regular_file does not throw; an error such as a folder that cannot
    // be read counts as "not a regular file" and gives the built-in code.
    std::error_code error;
    // The key's built-in text is the built-in texts' own code; a file that
    // names no language must not take it.
    if (file == kDefaultLanguageFile || !std::filesystem::is_regular_file(path, error))
        return std::string(BuiltInText("Main", "Language"));
    // The result of SelectGroup is ignored on purpose. A file without a Main group leaves the
    // group pending, and GetString then gives its "" default, so that file's code is empty, not
    // the built-in one, as the header promises.
    IniFile ini;
    ini.Open(path);
    ini.SelectGroup("Main");
    const std::string code = ini.GetString("Language", "");
    // Nothing was written, so Close only releases the lines read.
    ini.Close();
    // Trimming here means "Language = en " in the file gives "en"; a value of only blanks gives
    // "".
    return std::string(TrimSpaces(code));
}

// A missing file reads as empty, so the built-in text of the chosen moment applies. A key that is
// present always wins, even with an empty value, which gives "".
std::string LangString(std::string_view group, std::string_view key, const LanguageSource& source,
                       LangMoment moment) {
    IniFile ini;
    ini.Open(source.folder / source.file);
    ini.SelectGroup(group);
    // The key match inside GetString folds ASCII case, whereas the default comes from
    // BuiltInText's exact match. A caller that passes "Stop" finds both a file key "STOP" and the
    // built-in row; a caller that passes "STOP" still matches the file key, but its default is "".
    const std::string text = ini.GetString(key, BuiltInText(group, key, moment));
    ini.Close();
    // TrimSpaces acts on file and built-in texts alike. Only the ends are trimmed, so the tab
    // inside the built-in "Help Menu" text is kept.
    return std::string(TrimSpaces(text));
}

} // namespace tarnix
