<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>vemo</name>
    <message>
        <source>vemo：无法识别的参数“%1”
</source>
        <translation>vemo: unrecognised argument “%1”
</translation>
    </message>
    <message>
        <source>没有系统托盘，vemo 无法隐藏到托盘。要退出 vemo 吗？</source>
        <translation>There is no system tray, so vemo cannot hide in it. Quit vemo?</translation>
    </message>
    <message>
        <source>最小化后 vemo 继续把 MIDI 转为按键。在 GNOME 上要显示托盘：安装软件包 %1，然后在“扩展”应用中启用 AppIndicator 扩展（可能需要重新登录）。</source>
        <translation>Minimised, vemo goes on turning MIDI into keys. For a tray on GNOME, install the package %1, then turn on the AppIndicator extension in the Extensions app (you may have to log in again).</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>按键守护进程已退出，正在重新启动（%1）：在此之前若 vemo 被强行结束，按住的键不会松开</source>
        <translation>The key guard process ended and is being restarted (%1): should vemo be killed before then, held keys stay down</translation>
    </message>
    <message>
        <source>文本太大，未粘贴：键位表最多 %1 行、%2 个字符。请只粘贴需要的行</source>
        <translation>Text too large, not pasted: a key map has at most %1 lines and %2 characters. Paste only the lines you need</translation>
    </message>
    <message>
        <source>插入最近的 MIDI 键</source>
        <translation>Insert the last MIDI key</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>载入预设键位</source>
        <translation>Load a ready-made map</translation>
    </message>
    <message>
        <source>键盘视图</source>
        <translation>Keyboard view</translation>
    </message>
    <message>
        <source>此行不添加映射：应写成“键=值”，键和值都不能为空</source>
        <translation>This line adds no mapping: write “key=value”, with neither side empty</translation>
    </message>
    <message>
        <source>此行不起作用：第 %1 行“%2”已为键 %3 定义映射</source>
        <translation>This line does nothing: line %1, “%2”, already maps the key %3</translation>
    </message>
    <message>
        <source>键“%1”的通道不对：“/”后应写 1 到 16，如 cc40/1</source>
        <translation>The key “%1” has a wrong channel: write 1 to 16 after “/”, such as cc40/1</translation>
    </message>
    <message>
        <source>值“%1”中的键名不存在：请写 {Space}、{Enter}、{F5}、{Left} 等</source>
        <translation>The value “%1” names no key: write {Space}, {Enter}, {F5}, {Left} and so on</translation>
    </message>
    <message>
        <source>值“%1”只有修饰键：请在 + ^ ! # 后写上按键，如 +1</source>
        <translation>The value “%1” has modifiers only: write a key after + ^ ! #, such as +1</translation>
    </message>
    <message>
        <source>值“%1”不会发送按键：Alt（!）后的字母或数字请写在花括号里，如 !{x}</source>
        <translation>The value “%1” sends no key: after Alt (!) write the letter or digit in braces, such as !{x}</translation>
    </message>
    <message>
        <source>原神 · 风物之诗琴 21 键</source>
        <translation>Genshin Impact · Windsong Lyre · 21 keys</translation>
    </message>
    <message>
        <source>光·遇 · 15 键</source>
        <translation>Sky: Children of the Light · 15 keys</translation>
    </message>
    <message>
        <source>Roblox 钢琴 · 61 键（含延音踏板）</source>
        <translation>Roblox piano · 61 keys (with the sustain pedal)</translation>
    </message>
    <message>
        <source>燕云十六声 · 36 键</source>
        <translation>Where Winds Meet · 36 keys</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1键 %2</source>
        <translation>%1 key %2</translation>
    </message>
    <message>
        <source>%1：无映射</source>
        <translation>%1: not mapped</translation>
    </message>
    <message>
        <source>%1：值不是按键（%2）</source>
        <translation>%1: the value is no key (%2)</translation>
    </message>
    <message>
        <source>%1：%2（%3）</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>VEMO · 键盘视图</source>
        <translation>VEMO · Keyboard view</translation>
    </message>
    <message>
        <source>声道：</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>点击琴键看它会发送什么（不会发送）；亮起的是正在发声的音符。</source>
        <translation>Click a key to see what it would send (nothing is sent); lit keys are the notes that sound now.</translation>
    </message>
    <message>
        <source>%1：会发送 %2（只是显示，没有发送）</source>
        <translation>%1: would send %2 (only shown, not sent)</translation>
    </message>
    <message>
        <source>vemo：%1</source>
        <translation>vemo: %1</translation>
    </message>
    <message>
        <source>未知错误：请再试一次</source>
        <translation>Unknown error: try again</translation>
    </message>
    <message>
        <source>Midi输入端口：</source>
        <translation>MIDI port:</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source> …（共 %1 字节）</source>
        <translation> … (%1 bytes in all)</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>ignored</translation>
    </message>
    <message>
        <source>无映射</source>
        <translation>not mapped</translation>
    </message>
    <message>
        <source>值“%1”不对应按键</source>
        <translation>the value “%1” is no key</translation>
    </message>
    <message>
        <source>按下 %1</source>
        <translation>pressed %1</translation>
    </message>
    <message>
        <source>松开 %1</source>
        <translation>released %1</translation>
    </message>
    <message>
        <source>按下并松开 %1</source>
        <translation>pressed and released %1</translation>
    </message>
    <message>
        <source>%1 仍被其他音符按住</source>
        <translation>%1 still held by another note</translation>
    </message>
    <message>
        <source>无法发送 %1</source>
        <translation>could not send %1</translation>
    </message>
    <message>
        <source>未发送 %1（vemo 窗口有焦点）</source>
        <translation>%1 not sent (vemo’s window has the focus)</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>键 %1：%2</source>
        <translation>key %1: %2</translation>
    </message>
    <message>
        <source>没有 X 显示：DISPLAY 未设置，请在桌面会话中运行 vemo</source>
        <translation>No X display: DISPLAY is not set; run vemo in a desktop session</translation>
    </message>
    <message>
        <source>无法连接 X 显示“%1”：请确认 X 服务器正在运行，且当前用户有权连接</source>
        <translation>Cannot connect to the X display “%1”: check that the X server runs and that this user may connect to it</translation>
    </message>
    <message>
        <source>WinMM MIDI 不可用：这个版本的 RtMidi 不支持它</source>
        <translation>WinMM MIDI is not available: this version of RtMidi does not support it</translation>
    </message>
    <message>
        <source>Windows MIDI 不可用：请检查 MIDI 驱动（%1）</source>
        <translation>Windows MIDI is not available: check the MIDI drivers (%1)</translation>
    </message>
    <message>
        <source>端口已不在：请重新连接设备，或在列表中选择其他端口</source>
        <translation>The port is gone: connect the device again, or choose another port in the list</translation>
    </message>
    <message>
        <source>WinMM 拒绝打开它：请在列表中再选一次，或选择其他端口（%1）</source>
        <translation>WinMM refused to open it: choose it in the list again, or choose another port (%1)</translation>
    </message>
    <message>
        <source>WinMM 无法关闭 MIDI 端口：请再试一次（%1）</source>
        <translation>WinMM cannot close the MIDI port: try again (%1)</translation>
    </message>
    <message>
        <source>JACK 未运行：启动 JACK 服务后，vemo 会自动连接</source>
        <translation>JACK is not running: start the JACK server, and vemo connects by itself</translation>
    </message>
    <message>
        <source>JACK 没有运行 vemo 的客户端：请重新启动 JACK 服务</source>
        <translation>JACK does not run vemo’s client: restart the JACK server</translation>
    </message>
    <message>
        <source>JACK 服务没有响应：它恢复后，vemo 会自动重新连接；否则请重新启动 JACK 服务</source>
        <translation>The JACK server does not answer: vemo connects again when it recovers; otherwise restart the JACK server</translation>
    </message>
    <message>
        <source>JACK 拒绝了 vemo 的客户端：请重新启动 JACK 服务（status %1）</source>
        <translation>JACK refused vemo’s client: restart the JACK server (status %1)</translation>
    </message>
    <message>
        <source>JACK 拒绝了 vemo 的 MIDI 输入端口：请重新启动 JACK 服务</source>
        <translation>JACK refused vemo’s MIDI input port: restart the JACK server</translation>
    </message>
    <message>
        <source>JACK 拒绝运行 vemo 的客户端：请重新启动 JACK 服务</source>
        <translation>JACK refused to run vemo’s client: restart the JACK server</translation>
    </message>
    <message>
        <source>JACK 无法连接它：请在列表中再选一次，或重新启动 JACK 服务</source>
        <translation>JACK cannot connect it: choose it in the list again, or restart the JACK server</translation>
    </message>
    <message>
        <source>JACK 拒绝了 vemo 自己的 MIDI 端口：请重新启动 JACK 服务</source>
        <translation>JACK refused vemo’s own MIDI port: restart the JACK server</translation>
    </message>
    <message>
        <source>没有 MIDI 输入端口：请连接 MIDI 设备或启动 MIDI 程序，端口出现后会自动打开</source>
        <translation>No MIDI input port: connect a MIDI device or start a MIDI program; a port opens by itself when it appears</translation>
    </message>
    <message>
        <source>请在列表中再选一次，或选择其他端口</source>
        <translation>Choose it in the list again, or choose another port</translation>
    </message>
    <message>
        <source>无法关闭 MIDI 端口“%1”：请再试一次</source>
        <translation>Cannot close the MIDI port “%1”: try again</translation>
    </message>
    <message>
        <source>%1 已停止：它再次运行时，vemo 会自动重新连接</source>
        <translation>%1 stopped: vemo connects again when it runs again</translation>
    </message>
    <message>
        <source>%1 不能提供 vemo 自己的 MIDI 端口：请选择其他端口</source>
        <translation>%1 cannot offer vemo’s own MIDI port: choose another port</translation>
    </message>
    <message>
        <source>无法创建 MIDI 唤醒描述符：请关闭一些程序后重新启动 vemo（errno %1）</source>
        <translation>Cannot create the MIDI wake-up descriptor: close some programs, then start vemo again (errno %1)</translation>
    </message>
    <message>
        <source>无法创建 MIDI 唤醒事件：请关闭一些程序后重新启动 vemo（error %1）</source>
        <translation>Cannot create the MIDI wake-up event: close some programs, then start vemo again (error %1)</translation>
    </message>
    <message>
        <source>ALSA MIDI 不可用：没有音序器设备，请加载 snd-seq 内核模块（sudo modprobe snd-seq）</source>
        <translation>ALSA MIDI is not available: there is no sequencer device; load the snd-seq kernel module (sudo modprobe snd-seq)</translation>
    </message>
    <message>
        <source>ALSA MIDI 不可用：无权访问 /dev/snd/seq，请把用户加入 audio 组后重新登录</source>
        <translation>ALSA MIDI is not available: no access to /dev/snd/seq; add the user to the audio group and log in again</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>无法接收结束信号：请重新启动 vemo（%1）</source>
        <translation>Cannot receive the ending signals: start vemo again (%1)</translation>
    </message>
    <message>
        <source>路径太长：%1</source>
        <translation>path too long: %1</translation>
    </message>
    <message>
        <source>%1 不存在：uinput 内核模块没有加载。请用“sudo modprobe uinput”加载（每次开机自动加载：“echo uinput | sudo tee /etc/modules-load.d/uinput.conf”）。%2</source>
        <translation>%1 does not exist: the uinput kernel module is not loaded. Load it with “sudo modprobe uinput” (at every boot: “echo uinput | sudo tee /etc/modules-load.d/uinput.conf”). %2</translation>
    </message>
    <message>
        <source>无权写入 %1，通过 uinput 发送按键需要它。%2</source>
        <translation>No right to write to %1, which sending keys through uinput needs. %2</translation>
    </message>
    <message>
        <source>%1 存在，但内核没有 uinput 驱动：请用“sudo modprobe uinput”加载。%2</source>
        <translation>%1 exists, but the kernel has no uinput driver: load it with “sudo modprobe uinput”. %2</translation>
    </message>
    <message>
        <source>授权方法：把 packaging/60-vemo-uinput.rules 复制到 /etc/udev/rules.d/，运行 “sudo udevadm control --reload-rules &amp;&amp; sudo udevadm trigger”，把自己加入 input 组（“sudo usermod -aG input $USER”），然后重新登录。</source>
        <translation>To allow it: copy packaging/60-vemo-uinput.rules to /etc/udev/rules.d/, run “sudo udevadm control --reload-rules &amp;&amp; sudo udevadm trigger”, add yourself to the input group (“sudo usermod -aG input $USER”), then log in again.</translation>
    </message>
    <message>
        <source>%1 不是 uinput 设备：请检查该路径</source>
        <translation>%1 is no uinput device: check the path</translation>
    </message>
    <message>
        <source>无法通过 %1 创建虚拟键盘：请检查 uinput 的设置（%2）</source>
        <translation>Cannot make a virtual keyboard through %1: check how uinput is set up (%2)</translation>
    </message>
    <message>
        <source>写入 %1 失败：请检查 uinput 的设置（%2）</source>
        <translation>Writing to %1 failed: check how uinput is set up (%2)</translation>
    </message>
    <message>
        <source>按键：uinput，按美式键盘的键位（找不到键盘布局：可在 %1 中设置 XKBLAYOUT）</source>
        <translation>Keys: uinput, on a US keyboard layout (no keyboard layout found: set XKBLAYOUT in %1)</translation>
    </message>
    <message>
        <source>按键没有送达：Windows 不让按键进入以更高权限（例如管理员）运行的程序的窗口，请以与该程序相同的权限运行 vemo（SendInput: %1）</source>
        <translation>The keys did not arrive: Windows keeps keys from the windows of programs that run with more rights (as administrator, say); run vemo with the same rights as that program (SendInput: %1)</translation>
    </message>
    <message>
        <source>X 服务器“%1”没有发送按键所需的 XTEST 扩展：请在启用 XTEST 的 X 服务器上运行 vemo</source>
        <translation>The X server “%1” lacks the XTEST extension that sending keys needs: run vemo on an X server with XTEST</translation>
    </message>
    <message>
        <source>与 X 显示“%1”的连接已断开：vemo 会自动重新连接</source>
        <translation>The connection to the X display “%1” broke: vemo connects again by itself</translation>
    </message>
    <message>
        <source>X 显示“%1”的键盘布局没有 %2 键：请换用带有该键的键盘布局</source>
        <translation>The keyboard layout of the X display “%1” has no %2 key: switch to a layout that has it</translation>
    </message>
    <message>
        <source>按键只能送到 X11（XWayland）窗口，Wayland 程序收不到：请安装 vemo 的 .deb 软件包（它允许本机用户使用 /dev/uinput）或按说明设置 uinput，然后重新启动 vemo</source>
        <translation>Keys reach X11 (XWayland) windows only, not Wayland programs: install vemo’s .deb package (it lets the local user use /dev/uinput) or set up uinput as described, then start vemo again</translation>
    </message>
    <message>
        <source>按键只能送到 X11（XWayland）窗口，Wayland 程序收不到：请安装 vemo 的 .deb 软件包（它允许本机用户使用 /dev/uinput）或按说明设置 uinput，然后重新启动 vemo（%1）</source>
        <translation>Keys reach X11 (XWayland) windows only, not Wayland programs: install vemo’s .deb package (it lets the local user use /dev/uinput) or set up uinput as described, then start vemo again (%1)</translation>
    </message>
    <message>
        <source>不可用</source>
        <translation>not available</translation>
    </message>
    <message>
        <source>本系统没有</source>
        <translation>not on this system</translation>
    </message>
    <message>
        <source>第 %1 字节：%2</source>
        <translation>byte %1: %2</translation>
    </message>
    <message>
        <source>不是 JSON 对象</source>
        <translation>not a JSON object</translation>
    </message>
    <message>
        <source>格式版本不对</source>
        <translation>wrong format version</translation>
    </message>
    <message>
        <source>没有键位表</source>
        <translation>no key map</translation>
    </message>
    <message>
        <source>键位表超过 %1 行或 %2 个字符</source>
        <translation>the key map has more than %1 lines or %2 characters</translation>
    </message>
    <message>
        <source>端口信息不完整</source>
        <translation>the port is incomplete</translation>
    </message>
    <message>
        <source>端口名太长</source>
        <translation>the port name is too long</translation>
    </message>
    <message>
        <source>找不到用户配置目录，键位表和端口不会保存：请设置 HOME 环境变量</source>
        <translation>No configuration folder found: the key map and port are not saved. Set the HOME environment variable</translation>
    </message>
    <message>
        <source>文件太大：超过 %1 字节</source>
        <translation>file too large: over %1 bytes</translation>
    </message>
    <message>
        <source>无法读取保存的设置，已改用默认键位表；%1 无法改名，本次的修改不会保存：请移走它后重新启动 vemo（%2）</source>
        <translation>The saved settings cannot be read, so the default map is in use; %1 cannot be renamed, so changes are not saved this time: move it away and start vemo again (%2)</translation>
    </message>
    <message>
        <source>无法读取保存的设置，已改用默认键位表；原文件已改名为 %1，可从中找回内容（%2）</source>
        <translation>The saved settings cannot be read, so the default map is in use; the file was renamed %1, where its content can be found (%2)</translation>
    </message>
    <message>
        <source>无法创建目录</source>
        <translation>cannot create the folder</translation>
    </message>
    <message>
        <source>无法保存设置到 %1：请检查磁盘空间和写入权限（%2）</source>
        <translation>Cannot save the settings to %1: check the free disk space and the write permissions (%2)</translation>
    </message>
    <message>
        <source>找不到只属于你的运行目录，无法阻止第二个 vemo 同时运行：请设置 XDG_RUNTIME_DIR</source>
        <translation>No runtime folder of your own, so a second vemo cannot be kept from running: set XDG_RUNTIME_DIR</translation>
    </message>
    <message>
        <source>%1 不是 vemo 的锁文件，无法阻止第二个 vemo 同时运行：请删除它</source>
        <translation>%1 is not vemo’s lock file, so a second vemo cannot be kept from running: delete it</translation>
    </message>
    <message>
        <source>再次启动 vemo 时无法唤出本窗口：%1</source>
        <translation>Starting vemo again cannot bring this window forward: %1</translation>
    </message>
    <message>
        <source>无法创建 %1，无法阻止第二个 vemo 同时运行：请检查该目录的写入权限</source>
        <translation>Cannot create %1, so a second vemo cannot be kept from running: check the folder’s write permissions</translation>
    </message>
    <message>
        <source>已有一个 vemo 在运行，但它没有回应：请先结束它，再启动 vemo</source>
        <translation>A vemo runs already but does not answer: end it, then start vemo</translation>
    </message>
    <message>
        <source>没有 MIDI 输入端口（%1）</source>
        <translation>No MIDI input port (%1)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>端口：%1</source>
        <translation>Port: %1</translation>
    </message>
    <message>
        <source>无法打开 %1</source>
        <translation>Cannot open %1</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>%1 已断开：它回来后会自动打开，也可在列表中选择其他端口</source>
        <translation>%1 is disconnected: it opens by itself when it comes back, or choose another port in the list</translation>
    </message>
    <message>
        <source>未打开端口：请在列表中选择端口</source>
        <translation>No port open: choose a port in the list</translation>
    </message>
    <message>
        <source>前台窗口</source>
        <translation>The window in front</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>%1的权限比 vemo 高，收不到按键：请以管理员身份运行 vemo</source>
        <translation>%1 has more rights than vemo and gets no keys: run vemo as administrator</translation>
    </message>
    <message>
        <source>按键：%1</source>
        <translation>Keys: %1</translation>
    </message>
    <message>
        <source>无法发送按键：%1</source>
        <translation>Cannot send keys: %1</translation>
    </message>
    <message>
        <source>已丢弃 %1 条消息</source>
        <translation>%1 messages dropped</translation>
    </message>
    <message>
        <source>%1（已断开）</source>
        <translation>%1 (disconnected)</translation>
    </message>
    <message>
        <source>（没有端口）</source>
        <translation>(no ports)</translation>
    </message>
    <message>
        <source>vemo 自己的输入端口：让其他程序连接到 %1</source>
        <translation>vemo’s own input port: have other programs connect to %1</translation>
    </message>
    <message>
        <source>系统没有接受按键：请重新启动 vemo</source>
        <translation>The system did not take the keys: start vemo again</translation>
    </message>
    <message>
        <source>端口…</source>
        <translation>Port…</translation>
    </message>
    <message>
        <source>虚拟键 0x%1 不是 vemo 能发送的键：请在键位表中使用数字、字母或 {键名}</source>
        <translation>the virtual key 0x%1 is no key vemo can send: use digits, letters or {key names} in the key map</translation>
    </message>
    <message>
        <source>%1。</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source> 或 </source>
        <translation> or </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>没有“%1”这个设置：可用的设置有 %2</source>
        <translation>There is no setting “%1”: the settings are %2</translation>
    </message>
    <message>
        <source>此行不起作用：第 %1 行已设置 %2</source>
        <translation>This line does nothing: line %1 sets %2 already</translation>
    </message>
    <message>
        <source>%1 的值应为 %2，如 %1=%3</source>
        <translation>The value of %1 must be %2, such as %1=%3</translation>
    </message>
    <message>
        <source>%1 的值应为 %2 到 %3 的整数（半音），如 %1=-12</source>
        <translation>The value of %1 must be a whole number from %2 to %3 (semitones), such as %1=-12</translation>
    </message>
    <message>
        <source>%1 的值应为 %2 到 %3 的整数（毫秒，0 为关闭），如 %1=30</source>
        <translation>The value of %1 must be a whole number from %2 to %3 (milliseconds, 0 is off), such as %1=30</translation>
    </message>
    <message>
        <source>键“%1”不是音名：音名的字母是 A 到 G，如 C4、C#4、Db4</source>
        <translation>The key “%1” is no note name: a note’s letter is A to G, such as C4, C#4, Db4</translation>
    </message>
    <message>
        <source>键“%1”不是音名：八度应为 -1 到 9，中央 C 是 C4</source>
        <translation>The key “%1” is no note name: the octave must be -1 to 9; middle C is C4</translation>
    </message>
    <message>
        <source>键“%1”超出音符范围：音名从 C-1（0）到 G9（127）</source>
        <translation>The key “%1” is outside the notes: note names go from C-1 (0) to G9 (127)</translation>
    </message>
    <message>
        <source>执行 {%1}</source>
        <translation>did {%1}</translation>
    </message>
    <message>
        <source>无动作（动作在按下时执行）</source>
        <translation>nothing (an action is taken at the press)</translation>
    </message>
    <message>
        <source>移调 %1%2</source>
        <translation>Transposed %1%2</translation>
    </message>
    <message>
        <source>%1 的值应为 %2 到 %3 的整数（踏板值低于它时松开），如 %1=60</source>
        <translation>The value of %1 must be a whole number from %2 to %3 (the key lets go when the pedal is below it), such as %1=60</translation>
    </message>
    <message>
        <source>键“%1”末尾有空格：请删去“=”前的空格</source>
        <translation>The key “%1” ends in a space: delete the space before “=”</translation>
    </message>
    <message>
        <source>键“%1”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40</source>
        <translation>No message matches the key “%1”: write two hex digits, with n, cc or pc before them if you like, such as 43, n43, cc40</translation>
    </message>
    <message>
        <source>值“%1”开头有空格：请删去“=”后的空格</source>
        <translation>The value “%1” starts with a space: delete the space after “=”</translation>
    </message>
    <message>
        <source>值“%1”不会发送按键：请写数字、字母或 {键名}，可加 + ^ ! #，如 a、{Space}、+1</source>
        <translation>The value “%1” sends no key: write a digit, a letter or a {key name}, with + ^ ! # before it if you like, such as a, {Space}, +1</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停：不发送按键，再点一次继续</source>
        <translation>Pause: no keys are sent; click again to go on</translation>
    </message>
    <message>
        <source>%1 未按下</source>
        <translation>%1 was not down</translation>
    </message>
    <message>
        <source>键 %1：未发送 %2（已暂停）</source>
        <translation>key %1: %2 not sent (paused)</translation>
    </message>
    <message>
        <source>没有 MIDI 输入端口：请连接设备或启动 MIDI 程序</source>
        <translation>No MIDI input port: connect a device or start a MIDI program</translation>
    </message>
    <message>
        <source>%1 已停止：它再次运行时，端口 %2 会自动打开</source>
        <translation>%1 stopped: the port %2 opens again when it runs again</translation>
    </message>
    <message>
        <source>已暂停：不发送按键，再点“暂停”继续</source>
        <translation>Paused: no keys are sent; click “Pause” to go on</translation>
    </message>
    <message>
        <source>MIDI 消息会显示在这里：弹一个音试试</source>
        <translation>MIDI messages show here: play a note to try</translation>
    </message>
    <message>
        <source>已断开 %1 自行接入 vemo 的连接：要用它，请在列表中选择它</source>
        <translation>Removed the connection that %1 made to vemo by itself: to use it, choose it in the list</translation>
    </message>
    <message>
        <source>%1（其他用户的端口）</source>
        <translation>%1 (another user’s port)</translation>
    </message>
    <message>
        <source>无法创建按键计时器：请关闭一些程序后重新启动 vemo（errno %1）</source>
        <translation>Cannot make the key timer: close some programs, then start vemo again (errno %1)</translation>
    </message>
    <message>
        <source>无法创建按键计时器：请关闭一些程序后重新启动 vemo（error %1）</source>
        <translation>Cannot make the key timer: close some programs, then start vemo again (error %1)</translation>
    </message>
    <message>
        <source>vemo：无法打开显示（DISPLAY %1）：请在桌面会话中运行 vemo，或把 DISPLAY 设为正在运行的 X 服务器</source>
        <translation>vemo: cannot open the display (DISPLAY %1): run vemo in a desktop session, or set DISPLAY to a running X server</translation>
    </message>
    <message>
        <source>未设置</source>
        <translation>is not set</translation>
    </message>
    <message>
        <source>为“%1”</source>
        <translation>is “%1”</translation>
    </message>
    <message>
        <source>ALSA MIDI 不可用：无法打开音序器，请确认 ALSA 正常后重新启动 vemo（%1）</source>
        <translation>ALSA MIDI is not available: the sequencer cannot be opened; check that ALSA works, then start vemo again (%1)</translation>
    </message>
    <message>
        <source>ALSA MIDI 不可用：请重新启动 vemo（%1）</source>
        <translation>ALSA MIDI is not available: start vemo again (%1)</translation>
    </message>
    <message>
        <source>音序器拒绝了 vemo 的端口</source>
        <translation>the sequencer refused vemo’s ports</translation>
    </message>
    <message>
        <source>无法打开端口“%1”：请重新连接设备，或在列表中选择其他端口（%2）</source>
        <translation>Cannot open the port “%1”: connect the device again, or choose another port in the list (%2)</translation>
    </message>
    <message>
        <source>无法提供 vemo 自己的 MIDI 端口：请重新启动 vemo</source>
        <translation>Cannot offer vemo’s own MIDI port: start vemo again</translation>
    </message>
    <message>
        <source>无法关闭 MIDI 端口：请重新启动 vemo（%1）</source>
        <translation>Cannot close the MIDI port: start vemo again (%1)</translation>
    </message>
    <message>
        <source>Windows 没有给出窗口消息，请重新启动 vemo（RegisterWindowMessage: Windows error %1）</source>
        <translation>Windows gave no window message: start vemo again (RegisterWindowMessage: Windows error %1)</translation>
    </message>
    <message>
        <source>无法接收暂停信号：在终端按 Ctrl+Z 时按住的键不会松开，暂停前请先松开所有琴键（%1）</source>
        <translation>Cannot receive the stop signal: keys held at Ctrl+Z in a terminal stay down; let go of every key on the instrument before you press it (%1)</translation>
    </message>
    <message>
        <source>无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo（Windows names no temporary folder）</source>
        <translation>The key guard process cannot start: should vemo be killed, held keys stay down; start vemo again (Windows names no temporary folder)</translation>
    </message>
    <message>
        <source>无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo（%1）</source>
        <translation>The key guard process cannot start: should vemo be killed, held keys stay down; start vemo again (%1)</translation>
    </message>
    <message>
        <source>无法记录按住的键：若 vemo 被强行结束，按住的键不会松开；请检查临时文件夹（%1）</source>
        <translation>Cannot record the held keys: should vemo be killed, held keys stay down; check the temporary folder (%1)</translation>
    </message>
    <message>
        <source>无法记录按住的键：若 vemo 与它的守护进程一起被强行结束，按住的键不会松开；请检查 $XDG_RUNTIME_DIR（%1）</source>
        <translation>Cannot record the held keys: should vemo be killed together with its guard process, held keys stay down; check $XDG_RUNTIME_DIR (%1)</translation>
    </message>
    <message>
        <source>用法：vemo [--help | --version | MIDI文件]
</source>
        <translation>Usage: vemo [--help | --version | MIDI file]
</translation>
    </message>
    <message>
        <source>把 MIDI 输入变成按键，送到有焦点的窗口。不带参数时打开窗口并在系统托盘中运行。
给出 MIDI 文件时在播放器中打开它（vemo 已在运行时交给运行中的 vemo）。
  -h, --help     显示本帮助后退出
      --version  显示版本后退出
</source>
        <translation>Turns MIDI input into keystrokes for the window that has the focus. Without arguments it opens its window and runs in the system tray.
Given a MIDI file, opens it in the player (handing it to the running vemo if there is one).
  -h, --help     show this help and exit
      --version  show the version and exit
</translation>
    </message>
    <message>
        <source>播放 MIDI 文件…</source>
        <translation>Play a MIDI file…</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>暂停播放</source>
        <translation>Pause playing</translation>
    </message>
    <message>
        <source>停止播放</source>
        <translation>Stop playing</translation>
    </message>
    <message>
        <source>继续播放</source>
        <translation>Go on playing</translation>
    </message>
    <message>
        <source>这不是 MIDI 文件：请选择 .mid 文件</source>
        <translation>This is no MIDI file: choose a .mid file</translation>
    </message>
    <message>
        <source>文件超过 16 MB，不像 MIDI 乐曲：请选择其他文件</source>
        <translation>The file is over 16 MB, too large for a MIDI song: choose another file</translation>
    </message>
    <message>
        <source>不能播放格式 2 的 MIDI 文件：请先转换为格式 0 或 1</source>
        <translation>MIDI files of format 2 cannot be played: convert it to format 0 or 1 first</translation>
    </message>
    <message>
        <source>MIDI 文件头已损坏：请选择其他文件</source>
        <translation>The MIDI file’s header is damaged: choose another file</translation>
    </message>
    <message>
        <source>MIDI 文件不完整（第 %1 字节处中断）：请重新下载</source>
        <translation>The MIDI file is incomplete (it breaks off at byte %1): download it again</translation>
    </message>
    <message>
        <source>MIDI 文件已损坏（第 %1 字节）：请选择其他文件</source>
        <translation>The MIDI file is damaged (at byte %1): choose another file</translation>
    </message>
    <message>
        <source>MIDI 文件的事件超过 200 万个：请选择较小的文件</source>
        <translation>The MIDI file has over 2 million events: choose a smaller file</translation>
    </message>
    <message>
        <source>MIDI 文件长于 24 小时：请选择其他文件</source>
        <translation>The MIDI file is longer than 24 hours: choose another file</translation>
    </message>
    <message>
        <source>VEMO - 播放 MIDI 文件</source>
        <translation>VEMO - Play a MIDI file</translation>
    </message>
    <message>
        <source>请打开或拖入一个 MIDI 文件</source>
        <translation>Open a MIDI file, or drop one here</translation>
    </message>
    <message>
        <source>打开…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source> 半音</source>
        <translation> semitones</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>音轨</source>
        <translation>Track</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>乐器</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>音符</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>如 Ctrl+Shift+F9</source>
        <translation>such as Ctrl+Shift+F9</translation>
    </message>
    <message>
        <source>速度：</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>移调：</source>
        <translation>Transpose:</translation>
    </message>
    <message>
        <source>倒计时：</source>
        <translation>Countdown:</translation>
    </message>
    <message>
        <source>快捷键 播放：</source>
        <translation>Shortcuts  Play:</translation>
    </message>
    <message>
        <source>暂停：</source>
        <translation>Pause:</translation>
    </message>
    <message>
        <source>停止：</source>
        <translation>Stop:</translation>
    </message>
    <message>
        <source>打开 MIDI 文件</source>
        <translation>Open a MIDI file</translation>
    </message>
    <message>
        <source>MIDI 文件 (*.mid *.midi *.smf *.kar);;所有文件 (*)</source>
        <translation>MIDI files (*.mid *.midi *.smf *.kar);;All files (*)</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Go on</translation>
    </message>
    <message>
        <source>%1 秒后开始：请点击游戏窗口</source>
        <translation>Starts in %1 s: click the game’s window</translation>
    </message>
    <message>
        <source>正在播放</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>音色 %1</source>
        <translation>Program %1</translation>
    </message>
    <message>
        <source>%1：只能用 Ctrl、Shift、Alt、Meta 加 F1-F12、字母、数字或空格键</source>
        <translation>%1: use Ctrl, Shift, Alt or Meta with F1-F12, a letter, a digit or Space</translation>
    </message>
    <message>
        <source>此键盘布局中没有这个键</source>
        <translation>this keyboard layout has no such key</translation>
    </message>
    <message>
        <source>另一个程序已占用这个快捷键：请换一个</source>
        <translation>another program holds this shortcut: choose another one</translation>
    </message>
    <message>
        <source>Wayland 桌面不允许全局快捷键：请用键位表中的 {Play} {Pause} {Stop}</source>
        <translation>Wayland desktops allow no global shortcuts: use {Play} {Pause} {Stop} in the key map</translation>
    </message>
</context>
</TS>
