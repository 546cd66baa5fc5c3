// SPDX-License-Identifier: MIT
#include <cwchar>
#include <memory>
#include <string_view>

#include "bus/child_process.h"
#include "text/wide_text-win32.h"

namespace {

constexpr UINT kProcessEnded = WM_APP + 1;
constexpr UINT_PTR kTimeUp = 1;
constexpr wchar_t kWindowClass[] = L"quillvane-peer run";

// `arg` quoted so that the C runtime's parser of the program's command
// line gives it back whole: no shell is involved, but the program still
// cuts its one command line into words.
void AppendQuoted(std::wstring_view arg, std::wstring* line) {
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// The peer's environment block with the entries of `env` set on top, as
// CreateProcessW takes it: "NAME=value" strings, each ended by a NUL, and
// one more NUL at the end.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> mine;
  for (const std::string& entry : env) mine.push_back(WideFromUtf8(entry));
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* e = own; e && *e; e += std::wcslen(e) + 1) {
    std::wstring_view entry = e;
    // Names are not case-sensitive; "=C:" and its like start with '='.
    size_t eq = entry.find(L'=', 1);
    std::wstring_view name = entry.substr(0, eq + 1);
    bool replaced = false;
    for (const std::wstring& m : mine)
      if (m.size() >= name.size() &&
          CompareStringOrdinal(m.data(), static_cast<int>(name.size()),
                               name.data(), static_cast<int>(name.size()),
                               TRUE) == CSTR_EQUAL)
        replaced = true;
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  if (own) FreeEnvironmentStringsW(own);
  for (const std::wstring& m : mine) block.append(m).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The program's standard handles, as the runner elsewhere gives them:
// nothing to read, and its output with its errors on the peer's standard
// error, never among the reports on standard output. Left to itself,
// CreateProcessW hands the program the peer's own three, and what it
// prints lands among the reports. The program inherits these copies and
// no other handle of the peer's.
class ChildHandles {
 public:
  ChildHandles() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    nothing_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
    // A peer without a standard error gives the program NUL for it.
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors && errors != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(),
                         &errors_, 0, TRUE, DUPLICATE_SAME_ACCESS))
      errors_ = nullptr;
  }
  ~ChildHandles() {
    if (list_) DeleteProcThreadAttributeList(list_);
    if (errors_) CloseHandle(errors_);
    if (nothing_ != INVALID_HANDLE_VALUE) CloseHandle(nothing_);
  }
  ChildHandles(const ChildHandles&) = delete;
  ChildHandles& operator=(const ChildHandles&) = delete;

  // Fills in `startup`: false, with GetLastError's cause, when it cannot.
  bool Fill(STARTUPINFOEXW* startup) {
    if (nothing_ == INVALID_HANDLE_VALUE) return false;
    HANDLE output = errors_ ? errors_ : nothing_;
    size_t count = 0;
    handles_[count++] = nothing_;
    if (errors_) handles_[count++] = errors_;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   handles_, count * sizeof(HANDLE), nullptr,
                                   nullptr))
      return false;
    startup->StartupInfo.cb = sizeof *startup;
    startup->StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup->StartupInfo.hStdInput = nothing_;
    startup->StartupInfo.hStdOutput = output;
    startup->StartupInfo.hStdError = output;
    startup->lpAttributeList = list_;
    return true;
  }

 private:
  HANDLE nothing_ = INVALID_HANDLE_VALUE;  // NUL
  HANDLE errors_ = nullptr;                // the peer's standard error
  HANDLE handles_[2] = {};
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ChildProcess::ChildProcess(ChildEvents* events, ChildErrors /*errors*/)
    : events_(events) {
  // A window of the peer's own thread, for messages only: the end of a run
  // and its time limit reach the peer through its message loop, where the
  // DDE callbacks run too.
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = OnMessage;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);
  window_ = CreateWindowW(kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                          nullptr, window_class.hInstance, nullptr);
  if (window_)
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ChildProcess::~ChildProcess() {
  // The peer is ending: a run still going is not left behind.
  End();
  if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  if (process_) CloseHandle(process_);
  if (job_) CloseHandle(job_);
  if (window_) DestroyWindow(window_);
}

bool ChildProcess::Start(const std::string& program,
                         const std::string& argument,
                         const std::vector<std::string>& env,
                         std::optional<std::chrono::milliseconds> limit,
                         std::string* err) {
  if (!window_) {
    *err = "no window for its messages";
    return false;
  }
  std::wstring line;
  AppendQuoted(WideFromUtf8(program), &line);
  line.push_back(L' ');
  AppendQuoted(WideFromUtf8(argument), &line);
  std::wstring environment = EnvironmentBlock(env);

  // A job holds the program and whatever it starts, so that End reaches
  // them all.
  job_ = CreateJobObjectW(nullptr, nullptr);
  ChildHandles handles;
  STARTUPINFOEXW startup{};
  PROCESS_INFORMATION info{};
  if (!job_ || !handles.Fill(&startup) ||
      !CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                          EXTENDED_STARTUPINFO_PRESENT,
                      environment.data(), nullptr, &startup.StartupInfo,
                      &info)) {
    *err = SystemErrorText(GetLastError());
    if (job_) CloseHandle(job_);
    job_ = nullptr;
    return false;
  }
  AssignProcessToJobObject(job_, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  RegisterWaitForSingleObject(&wait_, process_, OnProcessEnd, this, INFINITE,
                              WT_EXECUTEONLYONCE);
  if (limit)
    SetTimer(window_, kTimeUp, static_cast<UINT>(limit->count()), nullptr);
  return true;
}

void ChildProcess::End() {
  if (job_) TerminateJobObject(job_, 1);
}

void CALLBACK ChildProcess::OnProcessEnd(void* context, BOOLEAN /*timed_out*/) {
  // On a thread of the pool: the rest is done on the peer's own thread.
  auto* self = static_cast<ChildProcess*>(context);
  PostMessageW(self->window_, kProcessEnded, 0, 0);
}

LRESULT CALLBACK ChildProcess::OnMessage(HWND window, UINT message,
                                         WPARAM wparam, LPARAM lparam) {
  auto* self =
      reinterpret_cast<ChildProcess*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == kProcessEnded && self->process_) {
    self->Finish();
    return 0;
  }
  if (self && message == WM_TIMER && wparam == kTimeUp) {
    KillTimer(window, kTimeUp);
    self->events_->Overdue();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ChildProcess::Finish() {
  KillTimer(window_, kTimeUp);
  UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  wait_ = nullptr;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  CloseHandle(job_);
  job_ = nullptr;
  std::string how;
  if (code != 0) how = "ended with status " + std::to_string(code);
  events_->Ended(how);
}
