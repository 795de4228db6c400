<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>TBBSEDitForm</name>
    <message>
        <source>新規登録</source>
        <translation>New</translation>
    </message>
    <message>
        <source>略称</source>
        <translation>Nickname</translation>
    </message>
    <message>
        <source>ネットワーク名</source>
        <translation>Network name</translation>
    </message>
    <message>
        <source>引用文字</source>
        <translation>Quote mark</translation>
    </message>
    <message>
        <source>シグネチャ:設定すると自動的にメッセージの最後に付与されます</source>
        <translation>Signature: added to the end of every message</translation>
    </message>
    <message>
        <source>登録</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>ログファイルのディレクトリを選びます</source>
        <translation>Chooses the folder of the log file</translation>
    </message>
    <message>
        <source>ネットワーク</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>編集するネットワーク、または新規登録を選びます</source>
        <translation>Chooses the network to edit, or a new one</translation>
    </message>
    <message>
        <source>シグネチャ</source>
        <translation>Signature</translation>
    </message>
    <message>
        <source>「%1」の「%2」は設定ファイル（シフトJIS）に書けない文字です</source>
        <translation>&quot;%2&quot; in &quot;%1&quot; cannot be written to the settings file (Shift JIS)</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>略称は必ず入れてちょうだいね</source>
        <translation>Please enter a nickname.</translation>
    </message>
    <message>
        <source>ＵＰファイルには送信するファイルの名前を入れてください（「*」「?」は使えません）</source>
        <translation>Enter the name of the file to send as the UP file (&quot;*&quot; and &quot;?&quot; are not allowed).</translation>
    </message>
    <message>
        <source>ネットワーク名をななしのごんべに設定しますか？</source>
        <translation>Set the network name to &quot;ななしのごんべ&quot; (no name)?</translation>
    </message>
    <message>
        <source>「%1」の略称を「%2」に変えますか？

はい: 名前を変えます（ID リストと会議室リストも移ります）
いいえ: 「%2」として別に保存し、「%1」も残します</source>
        <translation>Rename &quot;%1&quot; to &quot;%2&quot;?

Yes: rename it (the ID list and the board list move along)
No: save it as &quot;%2&quot; and keep &quot;%1&quot; too</translation>
    </message>
    <message>
        <source>%1を削除しますか？</source>
        <translation>Delete %1?</translation>
    </message>
    <message>
        <source>ページ</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>プロファイルの基本の設定か、接続の設定かを選びます</source>
        <translation>Chooses between the basic settings and the connection settings of the profile</translation>
    </message>
    <message>
        <source>基本</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>ホスト(&amp;H)</source>
        <translation>&amp;Host</translation>
    </message>
    <message>
        <source>ポート(&amp;R)</source>
        <translation>Po&amp;rt</translation>
    </message>
    <message>
        <source>プロトコル(&amp;T)</source>
        <translation>Pro&amp;tocol</translation>
    </message>
    <message>
        <source>ユーザーID(&amp;I)</source>
        <translation>User &amp;ID</translation>
    </message>
    <message>
        <source>スクリプト(&amp;S)</source>
        <translation>&amp;Script</translation>
    </message>
    <message>
        <source>ログを取り込む(&amp;L)</source>
        <translation>Capture the &amp;log</translation>
    </message>
    <message>
        <source>ポートには 1 から 65535 までの番号を入れてください</source>
        <translation>Enter a port number from 1 to 65535</translation>
    </message>
</context>
<context>
    <name>TDirDlg</name>
    <message>
        <source>ディレクトリ参照</source>
        <translation>Choose Folder</translation>
    </message>
    <message>
        <source>ディレクトリ</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>ホーム (%1)</source>
        <translation>Home (%1)</translation>
    </message>
    <message>
        <source>ドライブ</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>ディレクトリを探し始める場所</source>
        <translation>Where to start looking for the folder</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TDraftsDlg</name>
    <message>
        <source>破棄した本文</source>
        <translation>Discarded Texts</translation>
    </message>
    <message>
        <source>書き込まなかった本文です（新しい順、最後の %1 件）。
開くと、その本文で同じ種類の書込みを始めます。</source>
        <translation>Texts that were not posted (newest first, the last %1).
Opening one starts a post of the same kind with it.</translation>
    </message>
    <message>
        <source>日時</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>種類</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>一行目</source>
        <translation>First line</translation>
    </message>
    <message>
        <source>開く(&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>新規書込み</source>
        <translation>New Message</translation>
    </message>
    <message>
        <source>メール</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>レス (会議室 %1 の %2)</source>
        <translation>Reply (board %1, message %2)</translation>
    </message>
</context>
<context>
    <name>TExportDlg</name>
    <message>
        <source>エクスポート</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>範囲</source>
        <translation>Scope</translation>
    </message>
    <message>
        <source>この発言</source>
        <translation>This message</translation>
    </message>
    <message>
        <source>このボード</source>
        <translation>This board</translation>
    </message>
    <message>
        <source>ログ全体</source>
        <translation>Whole log</translation>
    </message>
    <message>
        <source>形式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>メール (mbox)</source>
        <translation>Mail (mbox)</translation>
    </message>
    <message>
        <source>テキスト (UTF-8)</source>
        <translation>Text (UTF-8)</translation>
    </message>
    <message>
        <source>改行を CR LF にする</source>
        <translation>CR LF line ends</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFreePostDlg</name>
    <message>
        <source>フリーポストへの書込み</source>
        <translation>Write to the Free Post</translation>
    </message>
    <message>
        <source>↑に書いて「追加ボタン」を押します。</source>
        <translation>Type above and press &quot;Add&quot;.</translation>
    </message>
    <message>
        <source>フリーポストに行単位で書き込まれます。</source>
        <translation>Each line goes to the free post.</translation>
    </message>
    <message>
        <source>フリーポストに書く行</source>
        <translation>Line to write to the free post</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>書き込む行</source>
        <translation>Lines to write</translation>
    </message>
    <message>
        <source>%1 行目</source>
        <translation>line %1</translation>
    </message>
    <message>
        <source>書き込みますか？</source>
        <translation>Write it?</translation>
    </message>
    <message>
        <source>
書いた行はダイアログに残してあります。</source>
        <translation>
The lines you wrote are kept in the dialog.</translation>
    </message>
</context>
<context>
    <name>TIshForm</name>
    <message>
        <source>ISHファイルリスト</source>
        <translation>ISH file list</translation>
    </message>
    <message>
        <source>解凍方法</source>
        <translation>Unpacking</translation>
    </message>
    <message>
        <source>上書き確認しない</source>
        <translation>Just overwrite</translation>
    </message>
    <message>
        <source>上書き確認する</source>
        <translation>Ask to overwrite</translation>
    </message>
    <message>
        <source>解凍</source>
        <translation>Unpack</translation>
    </message>
    <message>
        <source>他ﾌｧｲﾙ</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>ISH.DLLが読み込めません</source>
        <translation>Cannot load ISH.DLL</translation>
    </message>
    <message>
        <source>使用不可です</source>
        <translation>Not available</translation>
    </message>
    <message>
        <source>ISH機能は使用出来ません。ISH.DLLはある？</source>
        <translation>The ISH tool cannot be used. Is ISH.DLL there?</translation>
    </message>
    <message>
        <source>ISHファイル有り</source>
        <translation>ISH file found</translation>
    </message>
    <message>
        <source>ISHファイル無し</source>
        <translation>No ISH file</translation>
    </message>
    <message>
        <source>パスに解凍の指定と同じ文字列（&quot; /a&quot;、&quot; /q&quot;、&quot; /f=&quot;）があるため解凍できません。</source>
        <translation>Cannot unpack: the path holds text that reads as an unpacking switch (&quot; /a&quot;, &quot; /q&quot;, &quot; /f=&quot;).</translation>
    </message>
    <message>
        <source>パスが長すぎて解凍できません（解凍の指定が%1バイトで、%2バイトを超えます）。</source>
        <translation>Cannot unpack: the path is too long (the unpacking command is %1 bytes, more than %2).</translation>
    </message>
    <message>
        <source>解凍しました</source>
        <translation>Unpacked</translation>
    </message>
    <message>
        <source>エラーが発生しました。code=</source>
        <translation>An error occurred. code=</translation>
    </message>
    <message>
        <source>データが欠けているか壊れていて復元できません</source>
        <translation>data missing or damaged, cannot be restored</translation>
    </message>
    <message>
        <source>CRCが合いません</source>
        <translation>CRC mismatch</translation>
    </message>
    <message>
        <source>書き込めません</source>
        <translation>cannot be written</translation>
    </message>
    <message>
        <source>同じ名前のファイルがあるため上書きしませんでした</source>
        <translation>not overwritten: a file of that name exists</translation>
    </message>
    <message>
        <source>中止しました</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>分割ファイルの一部を保存しました（残りを待っています）</source>
        <translation>part of a split file saved (waiting for the rest)</translation>
    </message>
    <message>
        <source>大きすぎるため書き込みませんでした</source>
        <translation>not written: too large</translation>
    </message>
    <message>
        <source>解凍を中止しました</source>
        <translation>Unpacking cancelled</translation>
    </message>
    <message>
        <source>既にあるファイルは上書きしませんでした</source>
        <translation>Existing files were not overwritten</translation>
    </message>
    <message>
        <source>（%1バイト）</source>
        <translation> (%1 bytes)</translation>
    </message>
    <message>
        <source>

解凍したファイル:
</source>
        <translation>

Files unpacked:
</translation>
    </message>
    <message>
        <source>

解凍しなかったファイル:
</source>
        <translation>

Files not unpacked:
</translation>
    </message>
</context>
<context>
    <name>TLogDlg</name>
    <message>
        <source>未読数&#x3000;&#x3000;&#x3000;個</source>
        <translation>Unread&#x3000;&#x3000;&#x3000;</translation>
    </message>
    <message>
        <source>メール&#x3000;&#x3000;&#x3000;通</source>
        <translation>Mail&#x3000;&#x3000;&#x3000;</translation>
    </message>
    <message>
        <source>フリーポスト</source>
        <translation>Free post</translation>
    </message>
    <message>
        <source>アクセスログ</source>
        <translation>Access log</translation>
    </message>
    <message>
        <source>新規ファイル</source>
        <translation>New file</translation>
    </message>
    <message>
        <source>BBS のログをオフラインで読み書きするリーダー</source>
        <translation>Reads and writes BBS logs offline</translation>
    </message>
    <message>
        <source>有り</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>無し</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>TMailDlg</name>
    <message>
        <source>メールの書込み</source>
        <translation>Write Mail</translation>
    </message>
    <message>
        <source>メッセージタイトルを記述してください</source>
        <translation>Enter the message title</translation>
    </message>
    <message>
        <source>ＩＤリスト:</source>
        <translation>ID list:</translation>
    </message>
    <message>
        <source>送信先リスト:</source>
        <translation>Recipients:</translation>
    </message>
    <message>
        <source>ＩＤリスト</source>
        <translation>ID list</translation>
    </message>
    <message>
        <source>送信先リスト</source>
        <translation>Recipients</translation>
    </message>
    <message>
        <source>タイトル</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>送信先リストが空です。
ＩＤリストから送信先を選んで「&gt;」で加えてください。</source>
        <translation>The recipient list is empty.
Choose recipients in the ID list and add them with &quot;&gt;&quot;.</translation>
    </message>
</context>
<context>
    <name>TNetWorkDlg</name>
    <message>
        <source>Pelto : ネットワーク選択画面</source>
        <translation>Pelto : Choose Network</translation>
    </message>
    <message>
        <source>ネットワーク名を選択してください</source>
        <translation>Choose a network</translation>
    </message>
    <message>
        <source>ネットワーク名</source>
        <translation>Network name</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ネットワークがまだ登録されていません</source>
        <translation>No network has been set up yet</translation>
    </message>
    <message>
        <source>新規作成(&amp;N)...</source>
        <translation>&amp;New...</translation>
    </message>
    <message>
        <source>ＢＢＳ設定で新しいネットワークを登録します</source>
        <translation>Sets up a new network in BBS Settings</translation>
    </message>
</context>
<context>
    <name>TNewMessDlg</name>
    <message>
        <source>新規メッセージの書込み</source>
        <translation>Write New Message</translation>
    </message>
    <message>
        <source>タイトルを入力してください</source>
        <translation>Enter the title</translation>
    </message>
    <message>
        <source>現在の会議室に書き込む</source>
        <translation>Write to the current board</translation>
    </message>
    <message>
        <source>書き込むボード</source>
        <translation>Board to write to</translation>
    </message>
    <message>
        <source>タイトル</source>
        <translation>Title</translation>
    </message>
</context>
<context>
    <name>TPLTForm</name>
    <message>
        <source>ログファイルが開かれていません</source>
        <translation>No log file is open</translation>
    </message>
    <message>
        <source>エクスポート</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>テキスト|*.txt|ALL|*.*</source>
        <translation>Text|*.txt|All|*.*</translation>
    </message>
    <message>
        <source>%1 件をエクスポートしました。</source>
        <translation>Exported %1 items.</translation>
    </message>
    <message>
        <source>
CP932 でないバイトが %1 個あり、私用文字 (U+F700 + バイト) のまま残しました。</source>
        <translation>
%1 bytes were not CP932; they were kept as private-use characters (U+F700 + byte).</translation>
    </message>
    <message>
        <source>ログオープン</source>
        <translation>Open Log</translation>
    </message>
    <message>
        <source>ログファイルを選んで開きます</source>
        <translation>Chooses a log file and opens it</translation>
    </message>
    <message>
        <source>未読</source>
        <translation>Unread</translation>
    </message>
    <message>
        <source>ボードのメッセージを読む表示に戻ります</source>
        <translation>Goes back to reading the board&apos;s messages</translation>
    </message>
    <message>
        <source>新規書込み</source>
        <translation>New Message</translation>
    </message>
    <message>
        <source>ボードに新しいメッセージを書きます</source>
        <translation>Writes a new message to the board</translation>
    </message>
    <message>
        <source>レス付け</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>表示中のメッセージにレスを書きます。フリーポスト表示中はフリーポストに書きます</source>
        <translation>Replies to the message shown; while the free post is shown, writes to the free post</translation>
    </message>
    <message>
        <source>フリーポスト</source>
        <translation>Free post</translation>
    </message>
    <message>
        <source>フリーポストの表示を切り替えます</source>
        <translation>Shows or hides the free post</translation>
    </message>
    <message>
        <source>書込みリスト</source>
        <translation>Message List</translation>
    </message>
    <message>
        <source>書込みリストの表示を切り替えます</source>
        <translation>Shows or hides the message list</translation>
    </message>
    <message>
        <source>メール書込み</source>
        <translation>Write Mail</translation>
    </message>
    <message>
        <source>メールを書きます</source>
        <translation>Writes a mail</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙﾎﾞｰﾄﾞ</source>
        <translation>File Board</translation>
    </message>
    <message>
        <source>ファイルボード</source>
        <translation>File Board</translation>
    </message>
    <message>
        <source>ファイルボードの表示を切り替えます</source>
        <translation>Shows or hides the file board</translation>
    </message>
    <message>
        <source>BBS選択</source>
        <translation>Choose BBS</translation>
    </message>
    <message>
        <source>別のネットワークを選びます</source>
        <translation>Chooses another network</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Pelto を終了します</source>
        <translation>Quits Pelto</translation>
    </message>
    <message>
        <source>Ish解凍</source>
        <translation>Ish Unpack</translation>
    </message>
    <message>
        <source>&amp;Ish解凍</source>
        <translation>&amp;Ish</translation>
    </message>
    <message>
        <source>ISH で符号化されたファイルを調べて解凍します</source>
        <translation>Finds ISH-encoded files and unpacks them</translation>
    </message>
    <message>
        <source>ボード</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>読むボードを選びます</source>
        <translation>Chooses the board to read</translation>
    </message>
    <message>
        <source>表示中のメッセージの位置</source>
        <translation>Position of the message shown</translation>
    </message>
    <message>
        <source>前のボード</source>
        <translation>Previous board</translation>
    </message>
    <message>
        <source>前のボードへ移ります (上矢印)</source>
        <translation>Goes to the previous board (Up arrow)</translation>
    </message>
    <message>
        <source>次のボード</source>
        <translation>Next board</translation>
    </message>
    <message>
        <source>次のボードへ移ります (下矢印)</source>
        <translation>Goes to the next board (Down arrow)</translation>
    </message>
    <message>
        <source>前のメッセージ</source>
        <translation>Previous message</translation>
    </message>
    <message>
        <source>前のメッセージへ移ります (左矢印)</source>
        <translation>Goes to the previous message (Left arrow)</translation>
    </message>
    <message>
        <source>次のメッセージ</source>
        <translation>Next message</translation>
    </message>
    <message>
        <source>次のメッセージへ移ります (右矢印)</source>
        <translation>Goes to the next message (Right arrow)</translation>
    </message>
    <message>
        <source>現在のボードのメッセージの一覧。レスは元のメッセージの下に並びます</source>
        <translation>The messages of the current board; replies stand under the message they answer</translation>
    </message>
    <message>
        <source>メッセージ</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>表示中のメッセージの本文</source>
        <translation>Text of the message shown</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ログを開く(&amp;O)</source>
        <translation>&amp;Open Log</translation>
    </message>
    <message>
        <source>ログファイル情報(&amp;A)</source>
        <translation>&amp;About Log File</translation>
    </message>
    <message>
        <source>ＵＰファイル編集(&amp;U)</source>
        <translation>Edit &amp;UP File</translation>
    </message>
    <message>
        <source>検索(&amp;S)...</source>
        <translation>&amp;Search...</translation>
    </message>
    <message>
        <source>送信待ち一覧(&amp;Q)...</source>
        <translation>Outgoing &amp;Queue...</translation>
    </message>
    <message>
        <source>エクスポート(&amp;E)...</source>
        <translation>&amp;Export...</translation>
    </message>
    <message>
        <source>ネットワーク選択(&amp;N)...</source>
        <translation>Choose &amp;Network...</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>設定(&amp;C)</source>
        <translation>&amp;Config</translation>
    </message>
    <message>
        <source>ＢＢＳ設定(&amp;B)</source>
        <translation>&amp;BBS Settings</translation>
    </message>
    <message>
        <source>Ｐｅｌｔｏ設定(&amp;K)</source>
        <translation>&amp;Pelto Settings</translation>
    </message>
    <message>
        <source>フォント</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>書込み表示</source>
        <translation>Message View</translation>
    </message>
    <message>
        <source>ｼｸﾞﾈﾁｬ編集</source>
        <translation>Signature Editor</translation>
    </message>
    <message>
        <source>ツリー表示</source>
        <translation>Tree View</translation>
    </message>
    <message>
        <source>背景色</source>
        <translation>Background Colour</translation>
    </message>
    <message>
        <source>オプション(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>Ish解凍(&amp;I)</source>
        <translation>&amp;Ish Unpack</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>未読(&amp;U)</source>
        <translation>&amp;Unread</translation>
    </message>
    <message>
        <source>フリーポスト(&amp;P)</source>
        <translation>Free &amp;Post</translation>
    </message>
    <message>
        <source>ファイルボード(&amp;B)</source>
        <translation>File &amp;Board</translation>
    </message>
    <message>
        <source>書込みリスト(&amp;L)</source>
        <translation>Message &amp;List</translation>
    </message>
    <message>
        <source>移動(&amp;G)</source>
        <translation>&amp;Go</translation>
    </message>
    <message>
        <source>前のボード(&amp;U)</source>
        <translation>Previo&amp;us Board</translation>
    </message>
    <message>
        <source>次のボード(&amp;D)</source>
        <translation>Next Boar&amp;d</translation>
    </message>
    <message>
        <source>前のメッセージ(&amp;P)</source>
        <translation>&amp;Previous Message</translation>
    </message>
    <message>
        <source>次のメッセージ(&amp;N)</source>
        <translation>&amp;Next Message</translation>
    </message>
    <message>
        <source>書込み(&amp;M)</source>
        <translation>&amp;Message</translation>
    </message>
    <message>
        <source>新規書込み(&amp;N)...</source>
        <translation>&amp;New Message...</translation>
    </message>
    <message>
        <source>レス付け(&amp;R)...</source>
        <translation>&amp;Reply...</translation>
    </message>
    <message>
        <source>メール書込み(&amp;W)...</source>
        <translation>&amp;Write Mail...</translation>
    </message>
    <message>
        <source>レス書き</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>移動レス書き</source>
        <translation>Reply on Another Board</translation>
    </message>
    <message>
        <source>書込み者へのメール</source>
        <translation>Mail to the Writer</translation>
    </message>
    <message>
        <source>ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ</source>
        <translation>Copy to Clipboard</translation>
    </message>
    <message>
        <source>書込み番号</source>
        <translation>Message Number</translation>
    </message>
    <message>
        <source>発言者名</source>
        <translation>Sender Name</translation>
    </message>
    <message>
        <source>リストを閉じる</source>
        <translation>Close List</translation>
    </message>
    <message>
        <source>メモリが足りないため、操作を中止しました</source>
        <translation>Out of memory: the command was stopped</translation>
    </message>
    <message>
        <source>未読メッセージを取得中です・・・</source>
        <translation>Reading unread messages...</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>指定されたログファイルが見つかりません</source>
        <translation>The log file given cannot be found</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>会議室リストが以前と違います。 リストを変更しますか？</source>
        <translation>The board list differs from before. Change the list?</translation>
    </message>
    <message>
        <source>iniファイルが作成できません</source>
        <translation>Cannot create the ini file</translation>
    </message>
    <message>
        <source>ﾛｸﾞﾌｧｲﾙ|</source>
        <translation>Log file|</translation>
    </message>
    <message>
        <source>以前のアップファイルが存在します。削除しますか？</source>
        <translation>An earlier UP file exists. Delete it?</translation>
    </message>
    <message>
        <source>設定を保存せずに終了しますか？</source>
        <translation>Quit without saving the settings?</translation>
    </message>
    <message>
        <source>エディター「</source>
        <translation>The editor &quot;</translation>
    </message>
    <message>
        <source>」を起動できません。
「設定」メニューの「Ｐｅｌｔｏ設定」で、エディターの名前を確かめてください。</source>
        <translation>&quot; cannot be started.
Check the editor&apos;s name in Config &gt; Pelto Settings.</translation>
    </message>
    <message>
        <source>表示中のメッセージを取り込みますか？</source>
        <translation>Quote the message shown?</translation>
    </message>
    <message>
        <source>UP ファイルは元のままです。書き換えた文章はこのファイルに残してあります。</source>
        <translation>The UP file is unchanged. The edited text is kept in this file.</translation>
    </message>
    <message>
        <source>UP ファイルには何も書き込んでいません。書いた文章はこのファイルに残してあります。</source>
        <translation>Nothing was written to the UP file. The text you wrote is kept in this file.</translation>
    </message>
    <message>
        <source>書き込みますか？</source>
        <translation>Write it?</translation>
    </message>
    <message>
        <source>エディターでの編集が終わっていません。
エディターを閉じてから、もう一度選んでください。</source>
        <translation>The editor is still open.
Close the editor, then choose this again.</translation>
    </message>
    <message>
        <source>UP ファイルが決まっていません。
「設定」メニューの「ＢＢＳ設定」で、ネットワークの UP ファイルを決めてください。</source>
        <translation>No UP file is set.
Set the network&apos;s UP file in Config &gt; BBS Settings.</translation>
    </message>
    <message>
        <source>本文がありません。</source>
        <translation>There is no text. </translation>
    </message>
    <message>
        <source> は保存されていません。
UP ファイルには何も書き込んでいません。</source>
        <translation> was not saved.
Nothing was written to the UP file.</translation>
    </message>
    <message>
        <source>
書いた本文は </source>
        <translation>
The text you wrote is kept in </translation>
    </message>
    <message>
        <source> に残してあります。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>破棄した本文はありません。
（書き込まなかった本文は </source>
        <translation>There are no discarded texts.
(Texts that are not posted are kept in </translation>
    </message>
    <message>
        <source> に残ります）</source>
        <translation>)</translation>
    </message>
    <message>
        <source>
本文は途中までしか保存されていないかもしれません。
書き込みますか？</source>
        <translation>
The text may have been saved only in part.
Post it?</translation>
    </message>
    <message>
        <source>エディターはシグナル </source>
        <translation>The editor was killed by signal </translation>
    </message>
    <message>
        <source> で異常終了しました。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>エディターは終了コード </source>
        <translation>The editor failed with exit code </translation>
    </message>
    <message>
        <source> で終了しました（失敗）。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>前に書き戻せなかった UP ファイルの編集が残っています:
</source>
        <translation>An earlier edit of the UP file that could not be written back is kept:
</translation>
    </message>
    <message>
        <source>
この編集を開きますか？（保存すると UP ファイル全体がこの内容になります。「いいえ」では今の UP ファイルを開きます）</source>
        <translation>
Open this edit? (Saving makes it the whole UP file. &quot;No&quot; opens the current UP file.)</translation>
    </message>
    <message>
        <source>この編集は CP932 のエディターでは開けません。UP ファイルは元のままです。</source>
        <translation>This edit cannot be opened in a CP932 editor. The UP file is unchanged.</translation>
    </message>
    <message>
        <source>
UP ファイルは元のままです。</source>
        <translation>
The UP file is unchanged.</translation>
    </message>
    <message>
        <source>
エディターが残した文章はこのファイルに残してあります: </source>
        <translation>
What the editor left is kept in this file: </translation>
    </message>
    <message>
        <source>
編集した文章はこのファイルに残してあります: </source>
        <translation>
The edited text is kept in this file: </translation>
    </message>
    <message>
        <source>
次に「ＵＰファイル編集」を選ぶと、この編集を開けます。</source>
        <translation>
Choose &quot;Edit UP File&quot; again to open this edit.</translation>
    </message>
    <message>
        <source>送信待ちの記録をすべて削除しますか？</source>
        <translation>Delete everything waiting to be sent?</translation>
    </message>
    <message>
        <source>破棄した本文(&amp;D)...</source>
        <translation>&amp;Discarded Texts...</translation>
    </message>
    <message>
        <source>接続(&amp;C)</source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <source>このネットワークには接続先がありません。
ＢＢＳ設定の「接続」で設定してください。</source>
        <translation>This network has no host to connect to.
Set one on the &quot;Connection&quot; page of BBS Settings.</translation>
    </message>
</context>
<context>
    <name>TPLcfg</name>
    <message>
        <source>起動／終了時設定</source>
        <translation>Start and Exit</translation>
    </message>
    <message>
        <source>起動時にＢＢＳ選択画面を表示する</source>
        <translation>Choose the BBS at start</translation>
    </message>
    <message>
        <source>起動時ＢＢＳ</source>
        <translation>BBS at start</translation>
    </message>
    <message>
        <source>起動時に最新のファイルを読み込む</source>
        <translation>Open the newest log at start</translation>
    </message>
    <message>
        <source>終了時に表示位置を保存する</source>
        <translation>Save the window position at exit</translation>
    </message>
    <message>
        <source>画面表示設定</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>メッセージリストの表示位置</source>
        <translation>Message list position</translation>
    </message>
    <message>
        <source>上</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>ｽﾋﾟｰﾄﾞﾎﾞﾀﾝ</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>大＋文字</source>
        <translation>Large + text</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>ユーザアプリケーション</source>
        <translation>User Programs</translation>
    </message>
    <message>
        <source>使用するエディター名</source>
        <translation>Editor</translation>
    </message>
    <message>
        <source>空欄: 内蔵エディター</source>
        <translation>Empty: built-in editor</translation>
    </message>
    <message>
        <source>外部エディターに渡すファイルの文字コード</source>
        <translation>Character encoding of the file given to the external editor</translation>
    </message>
    <message>
        <source>エディターの文字コード</source>
        <translation>Editor encoding</translation>
    </message>
    <message>
        <source>外部エディターは閉じるまで戻らない形で指定してください（gedit --wait、kate --block、code --wait など）</source>
        <translation>Give the external editor in a form that returns only when it is closed (gedit --wait, kate --block, code --wait, ...)</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>「%1」は設定ファイル（シフトJIS）に書けない文字です</source>
        <translation>&quot;%1&quot; cannot be written to the settings file (Shift JIS)</translation>
    </message>
</context>
<context>
    <name>TSearchDlg</name>
    <message>
        <source>検索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>検索する文字列(&amp;W):</source>
        <translation>Find &amp;what:</translation>
    </message>
    <message>
        <source>題名(&amp;T)</source>
        <translation>&amp;Title</translation>
    </message>
    <message>
        <source>発言者(&amp;N)</source>
        <translation>Se&amp;nder</translation>
    </message>
    <message>
        <source>本文(&amp;B)</source>
        <translation>&amp;Body</translation>
    </message>
    <message>
        <source>英字の大文字と小文字を区別しない(&amp;I)</source>
        <translation>&amp;Ignore the case of Latin letters</translation>
    </message>
    <message>
        <source>現在のボード(&amp;C)</source>
        <translation>&amp;Current board</translation>
    </message>
    <message>
        <source>ログ全体(&amp;A)</source>
        <translation>&amp;All of the log</translation>
    </message>
    <message>
        <source>検索(&amp;F)</source>
        <translation>&amp;Find</translation>
    </message>
    <message>
        <source>中止(&amp;S)</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>見つかったメッセージ</source>
        <translation>Messages found</translation>
    </message>
    <message>
        <source>ボード</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>番号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>発言者</source>
        <translation>Sender</translation>
    </message>
    <message>
        <source>題名</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>一致した行</source>
        <translation>Matching line</translation>
    </message>
    <message>
        <source>次の結果</source>
        <translation>Next result</translation>
    </message>
    <message>
        <source>前の結果</source>
        <translation>Previous result</translation>
    </message>
    <message>
        <source>検索するメッセージがありません</source>
        <translation>No messages to search</translation>
    </message>
    <message>
        <source>CP932 で表せない文字は検索できません</source>
        <translation>Characters that CP932 cannot hold cannot be searched for</translation>
    </message>
    <message>
        <source>検索する文字列を入れてください</source>
        <translation>Enter the text to find</translation>
    </message>
    <message>
        <source>探す場所を選んでください</source>
        <translation>Choose where to look</translation>
    </message>
    <message>
        <source>検索できません: </source>
        <translation>Cannot search: </translation>
    </message>
    <message>
        <source>中止しました: %1 件</source>
        <translation>Stopped: %1 found</translation>
    </message>
    <message>
        <source>検索中... %1 件 (%2%)</source>
        <translation>Searching... %1 found (%2%)</translation>
    </message>
    <message>
        <source>見つかりませんでした</source>
        <translation>Nothing found</translation>
    </message>
    <message>
        <source>%1 件見つかりました</source>
        <translation>%1 found</translation>
    </message>
</context>
<context>
    <name>TTerminalView</name>
    <message>
        <source>端末</source>
        <translation>Terminal</translation>
    </message>
</context>
<context>
    <name>TTerminalWindow</name>
    <message>
        <source>接続: %1</source>
        <translation>Connection: %1</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>接続(&amp;C)</source>
        <translation>&amp;Connection</translation>
    </message>
    <message>
        <source>パスワード送信(&amp;P)</source>
        <translation>Send &amp;Password</translation>
    </message>
    <message>
        <source>切断(&amp;D)</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>閉じる(&amp;X)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>貼り付け(&amp;V)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>%1 (%2) のパスワード:</source>
        <translation>Password for %1 (%2):</translation>
    </message>
    <message>
        <source>このネットワークには接続先がありません</source>
        <translation>This network has no host to connect to</translation>
    </message>
    <message>
        <source>接続しました: %1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>接続しています: %1:%2</source>
        <translation>Connecting: %1:%2</translation>
    </message>
    <message>
        <source>切断しました</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>パスワードに CP932 にない文字があるので送れません</source>
        <translation>The password has characters CP932 cannot hold, so it cannot be sent</translation>
    </message>
    <message>
        <source>%1 のホスト鍵は known_hosts にまだありません。
指紋: %2

はい: 受け入れて known_hosts に記録する
いいえ: 今回だけ受け入れる
キャンセル: 接続しない</source>
        <translation>The host key of %1 is not in known_hosts yet.
Fingerprint: %2

Yes: accept it and record it in known_hosts
No: accept it this time only
Cancel: do not connect</translation>
    </message>
    <message>
        <source>鍵 %1 のパスフレーズ:</source>
        <translation>Passphrase of the key %1:</translation>
    </message>
    <message>
        <source>パスワードが違います。
%1</source>
        <translation>Wrong password.
%1</translation>
    </message>
</context>
<context>
    <name>TTextEditForm</name>
    <message>
        <source>%1 - Pelto エディター</source>
        <translation>%1 - Pelto Editor</translation>
    </message>
    <message>
        <source>書き終えたら「書き込んで閉じる」(Ctrl+Return) で保存して閉じます。保存だけは Ctrl+S、閉じるのは Ctrl+W です。</source>
        <translation>When done, &quot;Write and Close&quot; (Ctrl+Return) saves and closes. Ctrl+S only saves, Ctrl+W closes.</translation>
    </message>
    <message>
        <source>本文</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>書き込んで閉じる</source>
        <translation>Write and Close</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>%1%2 - Pelto エディター</source>
        <translation>%1%2 - Pelto Editor</translation>
    </message>
    <message>
        <source>保存していません。</source>
        <translation>Not saved.</translation>
    </message>
    <message>
        <source>変更を保存しますか？</source>
        <translation>Save the changes?</translation>
    </message>
    <message>
        <source>%1 行  %2 桁  この行 %3 バイト</source>
        <translation>Line %1  Column %2  %3 bytes in this line</translation>
    </message>
    <message>
        <source>（255 バイトを超えた分は UP ファイルで切られます）</source>
        <translation> (the UP file cuts what is past 255 bytes)</translation>
    </message>
</context>
<context>
    <name>TUpQueueDlg</name>
    <message>
        <source>#%1 へのレス</source>
        <translation>Reply to #%1</translation>
    </message>
    <message>
        <source>送信待ちの項目</source>
        <translation>Items waiting to be sent</translation>
    </message>
    <message>
        <source>種類</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>ボード</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>題名・返信先</source>
        <translation>Title / reply to</translation>
    </message>
    <message>
        <source>宛先</source>
        <translation>To</translation>
    </message>
    <message>
        <source>本文行</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>バイト</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>問題</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>項目の内容</source>
        <translation>Content of the item</translation>
    </message>
    <message>
        <source>再読込(&amp;R)</source>
        <translation>&amp;Reload</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>送信待ち一覧</source>
        <translation>Outgoing Queue</translation>
    </message>
    <message>
        <source>UPファイルが設定されていません</source>
        <translation>No UP file is set</translation>
    </message>
    <message>
        <source>UPファイルはまだありません</source>
        <translation>There is no UP file yet</translation>
    </message>
    <message>
        <source>読めません: </source>
        <translation>Cannot read: </translation>
    </message>
    <message>
        <source>送信待ち一覧 - %1 件</source>
        <translation>Outgoing Queue - %1 items</translation>
    </message>
    <message>
        <source>%1 件の送信待ち: %2</source>
        <translation>%1 items waiting: %2</translation>
    </message>
    <message>
        <source> (Ctrl-Zの後の %1 件は送信されません)</source>
        <translation> (the %1 items after Ctrl-Z are not sent)</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>レス</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>メール</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>伝言板</source>
        <translation>Free post</translation>
    </message>
    <message>
        <source>不明</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>不明な先頭行</source>
        <translation>unknown first line</translation>
    </message>
    <message>
        <source>宛先のないメール</source>
        <translation>mail without recipient</translation>
    </message>
    <message>
        <source>「//」「S」で終わっていない</source>
        <translation>not ended by &quot;//&quot; or &quot;S&quot;</translation>
    </message>
    <message>
        <source>255バイトを超える行</source>
        <translation>line over 255 bytes</translation>
    </message>
    <message>
        <source>CP932でないバイト</source>
        <translation>bytes that are not CP932</translation>
    </message>
    <message>
        <source>Ctrl-Zの後 (送信されない)</source>
        <translation>after Ctrl-Z (not sent)</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>送信の途中で切れました（ホストに届いているかもしれません）</source>
        <translation>Cut off while sending (the host may have it)</translation>
    </message>
</context>
<context>
    <name>composefields</name>
    <message>
        <source>%1%2に、CP932 (シフトJIS) で書けない文字があります。
その文字を書き換えてください。</source>
        <translation>%1%2 has a character that CP932 (Shift JIS) cannot hold.
Please change it.</translation>
    </message>
</context>
<context>
    <name>ish</name>
    <message>
        <source> は既にあります。上書きしますか？
（はい: 上書き&#x3000;いいえ: このファイルは飛ばす&#x3000;キャンセル: 残りを中止）</source>
        <translation> already exists. Overwrite it?
(Yes: overwrite   No: skip this file   Cancel: stop the rest)</translation>
    </message>
</context>
<context>
    <name>platform</name>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>パスワードを保存する(&amp;K)</source>
        <translation>&amp;Keep the password</translation>
    </message>
</context>
<context>
    <name>platform::SingleInstance</name>
    <message>
        <source>: ロックファイルを作成できません</source>
        <translation>: cannot create the lock file</translation>
    </message>
    <message>
        <source>応答がありません</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>起動中の Pelto が応答しません: </source>
        <translation>The running Pelto does not answer: </translation>
    </message>
</context>
</TS>
