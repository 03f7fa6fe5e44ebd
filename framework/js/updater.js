if(window.selvarin){window.selvarin.updater={};}
