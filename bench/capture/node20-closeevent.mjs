// single-file-cli's CDP client raises a CloseEvent when the browser's socket closes; Node 20 has
// no such global, so the tool died there, sometimes before writing its file. Loaded with
// `node --import` by single_file_run.sh.
if (typeof globalThis.CloseEvent === 'undefined') {
    globalThis.CloseEvent = class CloseEvent extends Event {
        constructor(type, init = {}) {
            super(type, init);
            this.code = init.code ?? 0;
            this.reason = init.reason ?? '';
            this.wasClean = init.wasClean ?? false;
        }
    };
}
