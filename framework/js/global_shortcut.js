if(window.selvarin){window.selvarin.globalShortcut={};}
