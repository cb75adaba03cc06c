<span class="logoclock" title="The time on this device"></span><script type="text/javascript">
// The logo bar's time cell: the time of the device showing the page, set
// again at the turn of every second. One timer serves every such cell.
(function () {
    if (window.vorlantaClock) return;
    window.vorlantaClock = true;
    var cells = document.getElementsByClassName("logoclock");
    function tick() {
        var now = new Date();
        var text;
        try {
            text = now.toLocaleTimeString();
        } catch (e) {
            text = now.toTimeString().substring(0, 8);
        }
        for (var i = 0; i < cells.length; ++i)
            cells[i].textContent = text;
        window.setTimeout(tick, 1000 - now.getMilliseconds());
    }
    tick();
})();
</script>
