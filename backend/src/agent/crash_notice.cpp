#include "crash_notice.h"

#include <string>

namespace orvane::agent {

DesktopNotice agent_crash_notice(std::optional<int> exit_code) {
  DesktopNotice notice;
  notice.title = "供应节点意外退出";
  notice.body = exit_code ? "退出码 " + std::to_string(*exit_code) + "。" : "进程被信号终止。";
  notice.only_when_unattended = true;
  return notice;
}

DesktopNotice restart_gave_up_notice(int restarts) {
  DesktopNotice notice;
  notice.title = "已停止自动重启";
  notice.body = "供应节点 10 分钟内崩溃并重启了 " + std::to_string(restarts) + " 次，请查看日志。";
  return notice;
}

}  // namespace orvane::agent
